// XML tokens through expat.
#include "base/xml_tokens.h"

#include <expat.h>

#include <memory>
#include <vector>

namespace vasp {

std::string_view localName(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

namespace {

// tokenizer adapts expat's callbacks to a sink, reusing one attribute list across elements.
struct tokenizer {
  xmlSink& sink;
  std::vector<xmlAttr> attrs;

  static void onStart(void* self, const XML_Char* name, const XML_Char** atts) {
    auto& t = *static_cast<tokenizer*>(self);
    t.attrs.clear();
    for (size_t i = 0; atts[i] && atts[i + 1]; i += 2) t.attrs.push_back({localName(atts[i]), atts[i + 1]});
    t.sink.start(localName(name), t.attrs);
  }
  static void onEnd(void* self, const XML_Char* name) { static_cast<tokenizer*>(self)->sink.end(localName(name)); }
  static void onText(void* self, const XML_Char* s, int len) {
    static_cast<tokenizer*>(self)->sink.text(std::string_view(s, size_t(len)));
  }
};

struct parserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

bool xmlTokens(zipEntry& part, xmlSink& sink) {
  // Namespaces are not processed: prefixes are cut off by hand, so a part with an undeclared prefix still
  // reads. Expat loads no external entities and limits entity expansion on its own.
  std::unique_ptr<XML_ParserStruct, parserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) return false;
  XML_Parser p = parser.get();
  tokenizer t{sink, {}};
  XML_SetUserData(p, &t);
  XML_SetElementHandler(p, tokenizer::onStart, tokenizer::onEnd);
  XML_SetCharacterDataHandler(p, tokenizer::onText);
  constexpr size_t chunk = 64 << 10;
  for (;;) {
    void* buf = XML_GetBuffer(p, int(chunk));
    if (!buf) return false;
    size_t n = part.read(static_cast<char*>(buf), chunk);
    if (XML_ParseBuffer(p, int(n), n == 0) != XML_STATUS_OK) return false;
    if (n == 0) return !part.failed();
  }
}

}  // namespace vasp
