// JSON forms of rows and cards. Presence tabs and account records come already written by the layers
// that own them, so they are spliced in as they are.
#include "store/entry.h"

namespace vasp {

namespace {

void writeRaw(jsonWriter& w, std::string_view k, const std::vector<std::string>& values) {
  if (values.empty()) return;
  w.key(k).array();
  for (auto& v : values) w.raw(v);
  w.end();
}

}  // namespace

void treeEntry::writeJSON(jsonWriter& w) const {
  w.object().field("name", name).omitEmpty("key", key).omitEmpty("owner", owner);
  w.field("dir", dir).field("size", size);
  w.omitEmpty("id", id).omitEmpty("url", url).omitEmpty("branch", branch).omitEmpty("local", local);
  w.omitEmpty("role", role).omitEmpty("live", live);
  if (visits) w.field("visits", *visits);
  w.omitEmpty("disk", disk).omitEmpty("link", link).omitEmpty("diff", diff).omitEmpty("cover", cover);
  if (view) w.field("view", *view);
  writeRaw(w, "here", here);
  w.omitEmpty("at", at).omitEmpty("text", text).omitEmpty("label", label).omitEmpty("rule", rule);
  if (!attrs.empty()) {
    w.key("attrs").array();
    for (auto& [k, v] : attrs) w.array().value(k).value(v).end();
    w.end();
  }
  w.omitEmpty("kids", kids).end();
}

void self::writeMembers(jsonWriter& w) const {
  w.omitEmpty("key", key).omitEmpty("owner", owner).omitEmpty("name", name).omitEmpty("account", account);
  w.omitEmpty("disk", disk).omitEmpty("id", id).omitEmpty("role", role).omitEmpty("branch", branch);
  w.omitEmpty("branches", branches).omitEmpty("home", home).omitEmpty("shared", shared);
  if (!me.empty()) w.key("me").raw(me);
  writeRaw(w, "here", here);
}

void self::writeJSON(jsonWriter& w) const {
  w.object();
  writeMembers(w);
  w.end();
}

}  // namespace vasp
