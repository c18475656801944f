// The XML tokens of a ZIP part, read with expat, with names stripped of their namespace prefixes.
#pragma once

#include <span>
#include <string_view>

#include "base/zip_part.h"

namespace vasp {

// xmlAttr is one attribute as a token carries it: local name and value, valid during the call only.
struct xmlAttr {
  std::string_view name, value;
};

// xmlSink takes the tokens of one XML part in document order. Names are local (`w:p` arrives as `p`);
// character data may come in several pieces.
class xmlSink {
 public:
  virtual void start(std::string_view name, std::span<const xmlAttr> attrs) = 0;
  virtual void text(std::string_view data) = 0;
  virtual void end(std::string_view name) = 0;

 protected:
  ~xmlSink() = default;
};

// xmlTokens streams the part through the tokenizer into sink; false when the XML was malformed or the
// part damaged, after the tokens before the fault were delivered.
bool xmlTokens(zipEntry& part, xmlSink& sink);

// localName drops a namespace prefix: "w:p" gives "p". This cannot fail.
std::string_view localName(std::string_view name);

}  // namespace vasp
