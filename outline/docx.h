// The Word reader: a .docx file's paragraphs as an outline of p, li and h1..h6 nodes over a text the
// reader builds, since the file's own bytes are compressed XML that no offset could usefully point into.
#pragma once

#include <string_view>

#include "outline/paths.h"

namespace vasp {

// docxNodes reads word/document.xml of a Word document: one top-level node per non-empty paragraph, its
// text trimmed; the source text is each such paragraph's text followed by a LF, and a node spans its text
// without the LF. Titles are h1, subtitles h2, "Heading N" styles hN, numbered paragraphs li, the rest p.
// ok is false when data is no ZIP archive or has no word/document.xml; malformed XML keeps the nodes
// read before the fault. It takes any bytes.
outlined docxNodes(std::string_view data);

}  // namespace vasp
