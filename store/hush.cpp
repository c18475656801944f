/*
 * Wraps a response so that a page shown in a frame carries the hush script. hushedPage builds a
 * response over a hushExchange, which writes status, headers and body to the original response but
 * passes body reads, room and gone checks to the request's own exchange. On the first send it
 * copies the headers, adds hushTag to any ETag and, for a 200 HTML answer, inserts the script
 * element after the doctype of the first non-empty body piece. element and tag are shared by the
 * whole process: setHushScript replaces both, and hushTag derives tag from element once if it is
 * still empty.
 */
#include "store/hush.h"

#include <algorithm>
#include <mutex>

#include "outline/blob.h"

namespace vasp {

namespace {

std::string element = "<script></script>";
std::string tag;

class hushExchange : public exchange {
 public:
  hushExchange(std::shared_ptr<response> out, std::shared_ptr<exchange> under)
      : out_(std::move(out)), under_(std::move(under)) {}

  result<size_t> readBody(char* buf, size_t n) override { return under_->readBody(buf, n); }

  bool send(int status, const headers& head, std::string_view body, bool flush, bool last) override {
    if (!headed_) {
      headed_ = true;
      for (auto& [k, v] : head.items()) out_->head().add(k, v);
      if (std::string etag = head.get("ETag"); !etag.empty()) {
        // The closing quote is removed and put back after the tag, so "v1" in quotes becomes
        // "v1+hush…" in quotes.
        if (etag.ends_with('"')) etag.pop_back();
        out_->head().set("ETag", etag + hushTag() + "\"");
      }
      if (status == 200 && head.get("Content-Type").starts_with("text/html")) {
        page_ = true;
        // The inserted element makes the body longer, so the upstream length would be wrong.
        out_->head().del("Content-Length");
      }
      out_->status(status);
    }
    bool ok = true;
    // sent_ limits the insertion to the first non-empty piece; later pieces pass through
    // unchanged.
    if (page_ && !sent_ && !body.empty()) {
      sent_ = true;
      size_t at = afterDoctype(body);
      ok = out_->write(body.substr(0, at)) && out_->write(element) && out_->write(body.substr(at));
    } else if (!body.empty()) {
      ok = out_->write(body);
    }
    if (last) {
      out_->end();
      return ok;
    }
    if (flush) ok = out_->flush() && ok;
    return ok;
  }

  bool room() override { return under_->room(); }
  // The outer response already waited for room on its own write.
  void waitRoom() override {}
  bool gone() override { return under_->gone(); }
  void onGone(std::function<void()> f) override { under_->onGone(std::move(f)); }
  void onRoom(std::function<void()> f) override { under_->onRoom(std::move(f)); }

 private:
  std::shared_ptr<response> out_;
  std::shared_ptr<exchange> under_;
  bool headed_ = false, page_ = false, sent_ = false;
};

}  // namespace

void setHushScript(std::string_view js) {
  element = "<script>" + std::string(js) + "</script>";
  // The tag hashes the whole element, tags included, the same way hushTag does.
  tag = "+hush" + blobID(element).substr(0, 8);
}

const std::string& hushTag() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (tag.empty()) tag = "+hush" + blobID(element).substr(0, 8);
  });
  return tag;
}

std::shared_ptr<response> hushedPage(response& w, request& r) {
  auto hushed = std::make_shared<response>(std::make_shared<hushExchange>(w.keep(), r.x));
  hushed->headOnly = w.headOnly;
  return hushed;
}

size_t afterDoctype(std::string_view data) {
  // Only the first 512 bytes are lowercased. Lowercasing keeps offsets, so ">" is found in the
  // original data: "<!DOCTYPE html><p>" gives 15. Without a doctype the answer is 0.
  std::string head(data.substr(0, 512));
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  auto at = head.find("<!doctype");
  if (at == std::string::npos) return 0;
  auto end = data.find('>', at);
  return end == std::string_view::npos ? 0 : end + 1;
}

}  // namespace vasp
