// The outline parsers on large inputs, each beside its peer in the same run: Markdown against md4c (no-op
// callbacks), HTML against gumbo, JSON (a tree with spans) against simdjson's DOM parse; CSS and the node
// entries of a 1 MB page against fixed goals. A summary at the end prints the ratios beside their goals,
// and, for JSON, what making and freeing its nodes alone costs, the ceiling of any parser that makes them.
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <md4c.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/setup.h"
#include "outline/css.h"
#include "outline/entry.h"
#include "outline/html.h"
#include "outline/json_tree.h"
#include "outline/markdown.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// docFiles lists the regular files under /usr/share/doc with one of the extensions, in path order so that
// every run reads the same corpus.
std::vector<fs::path> docFiles(std::initializer_list<std::string_view> exts) {
  std::vector<fs::path> out;
  std::error_code ec;
  auto opts = fs::directory_options::skip_permission_denied;
  for (fs::recursive_directory_iterator it("/usr/share/doc", opts, ec), end; !ec && it != end; it.increment(ec)) {
    std::string ext = it->path().extension().string();
    if (std::ranges::find(exts, ext) != exts.end() && it->is_regular_file(ec)) out.push_back(it->path());
  }
  std::ranges::sort(out);
  return out;
}

// Markdown: every Markdown file under /usr/share/doc joined by blank lines; when they come to less than
// 4 MB, generated documents of headings, paragraphs, lists, quotes and code fill up the rest.
std::string makeMarkdown() {
  std::string md;
  for (auto& p : docFiles({".md", ".markdown"})) md += readFile(p) + "\n\n";
  std::mt19937 rng(2);
  const char* words[] = {"outline", "node", "parser", "span", "**bold**", "`code`", "[link](http://x.y/z)",
                         "the", "of", "a", "quick", "brown", "fox", "_stress_", "path", "byte"};
  auto sentence = [&] {
    std::string s;
    for (int i = 0, k = 6 + rng() % 12; i < k; i++) s += std::string(i ? " " : "") + words[rng() % 16];
    return s + ".";
  };
  while (md.size() < (4u << 20)) {
    md += "## " + sentence() + "\n\n" + sentence() + " " + sentence() + "\n" + sentence() + "\n\n";
    for (int i = 0; i < 4; i++) md += "- " + sentence() + "\n";
    md += "\n> " + sentence() + "\n\n```cpp\nint main() { return 0; }\n```\n\n1. " + sentence() + "\n\n---\n\n";
  }
  return md;
}

// HTML: each HTML file under /usr/share/doc, parsed one by one as a reader of pages would.
std::vector<std::string> makePages() {
  std::vector<std::string> pages;
  for (auto& p : docFiles({".html", ".htm"})) pages.push_back(readFile(p));
  if (pages.empty()) {
    std::string page = "<!doctype html><html><head><title>t</title></head><body>";
    for (int i = 0; i < 20000; i++)
      page += "<div class=\"row\"><p id=\"p" + std::to_string(i) +
              "\">text &amp; more <a href=\"#x\">link</a></p></div>\n";
    pages.push_back(page + "</body></html>");
  }
  return pages;
}

// The 1 MB page: the start of the largest page, cut at a line's end (pages joined when none is that large).
std::string makeBigPage(const std::vector<std::string>& pages) {
  constexpr size_t size = 1 << 20;
  auto largest = std::ranges::max_element(pages, {}, &std::string::size);
  std::string page = *largest;
  for (size_t i = 0; page.size() < size; i++) page += pages[i % pages.size()];
  size_t cut = page.rfind('\n', size);
  page.resize(cut == std::string::npos ? size : cut + 1);
  return page;
}

// JSON: 20 MB of records such as an API would answer, with nested objects, arrays, escapes and numbers.
std::string makeJSON() {
  std::mt19937 rng(3);
  const char* words[] = {"alpha", "beta", "gamma", "delta", "caf\\u00e9", "line\\nbreak", "quote\\\"d",
                         "north", "south", "river", "stone", "maple", "\\u2603 snow", "tab\\tbed"};
  auto word = [&] { return std::string(words[rng() % 14]); };
  auto text = [&] {
    std::string s = word();
    for (int i = 0, k = rng() % 12; i < k; i++) s.append(" ").append(word());
    return s;
  };
  std::string j = "[\n";
  for (int id = 0; j.size() < (20u << 20); id++) {
    if (id) j += ",\n";
    j += "  {\"id\": " + std::to_string(id) + ", \"name\": \"" + text() + "\", \"active\": " +
         (rng() % 2 ? "true" : "false") + ", \"score\": " + std::to_string(rng() % 100000 / 100.0) +
         ", \"parent\": null,\n   \"tags\": [";
    for (int i = 0, k = rng() % 6; i < k; i++) j.append(i ? ", \"" : "\"").append(word()).append("\"");
    j += "],\n   \"address\": {\"street\": \"" + text() + "\", \"city\": \"" + word() +
         "\", \"zip\": \"" + std::to_string(10000 + rng() % 89999) + "\", \"geo\": [" +
         std::to_string(int(rng() % 180) - 90) + ".125, " + std::to_string(int(rng() % 360) - 180) + ".5e-1]},\n";
    j += "   \"friends\": [";
    for (int i = 0, k = rng() % 4; i < k; i++)
      j += std::string(i ? ", " : "") + "{\"id\": " + std::to_string(rng() % 1000000) + ", \"name\": \"" + word() +
           "\"}";
    j += "],\n   \"bio\": \"" + text() + " " + text() + "\"}";
  }
  return j + "\n]\n";
}

// CSS: no large sheet ships with the system, so one is generated from the shapes real sheets are made of:
// rules with a few declarations, grouped selectors, media blocks with rules inside, keyframes, font faces,
// imports and comments.
std::string makeCSS() {
  std::mt19937 rng(4);
  const char* sels[] = {".nav > li a", "#main .content p", "header h1", ".btn.btn-primary:hover",
                        "table.data td:nth-child(2n+1)", "a:focus-visible", ".card .card-body", "ul.menu li + li",
                        "input[type=\"text\"]", ".grid > .col-md-6", "body", "pre code"};
  const char* decls[] = {"color: #333", "margin: 0 auto", "padding: 4px 8px 4px 8px", "display: flex",
                         "font-family: \"Helvetica Neue\", Arial, sans-serif", "background: url(img/bg.png) no-repeat",
                         "border-bottom: 1px solid rgba(0, 0, 0, 0.125)", "transition: opacity .15s linear",
                         "line-height: 1.5", "font-size: 0.875rem", "width: calc(100% - 2rem)", "z-index: 1000"};
  auto rule = [&](std::string indent) {
    std::string r = indent + sels[rng() % 12];
    if (rng() % 3 == 0) r += ",\n" + indent + sels[rng() % 12];
    r += " {\n";
    for (int i = 0, k = 2 + rng() % 6; i < k; i++) r += indent + "  " + decls[rng() % 12] + ";\n";
    return r + indent + "}\n";
  };
  std::string css = "@charset \"utf-8\";\n@import url(\"base.css\") screen;\n";
  while (css.size() < (16u << 20)) {
    switch (rng() % 10) {
      case 0: css += "/* " + std::to_string(rng()) + ": layout of the section below */\n"; break;
      case 1: {
        css += "@media (min-width: 768px) and (max-width: 991.98px) {\n";
        for (int i = 0, k = 1 + rng() % 4; i < k; i++) css += rule("  ");
        css += "}\n";
        break;
      }
      case 2:
        css += rng() % 4 ? "@keyframes fade { from { opacity: 0; } 50% { opacity: .5; } to { opacity: 1; } }\n"
                         : "@font-face {\n  font-family: \"Body\";\n  src: url(body.woff2) format(\"woff2\");\n}\n";
        break;
      default: css += rule(""); break;
    }
  }
  return css;
}

struct inputs {
  std::string markdown = makeMarkdown();
  std::vector<std::string> pages = makePages();
  std::string bigPage = makeBigPage(pages);
  std::string json = makeJSON();
  std::string css = makeCSS();
  size_t pageBytes = 0;
  inputs() {
    for (auto& p : pages) pageBytes += p.size();
  }
};

const inputs& in() {
  static const inputs i;
  return i;
}

void mdOutline(benchmark::State& state) {
  auto& md = in().markdown;
  if (vasp::mdTree(md).empty()) state.SkipWithError("no blocks");
  for (auto _ : state) benchmark::DoNotOptimize(vasp::mdTree(md).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(md.size()));
}

int mdBlock(MD_BLOCKTYPE, void*, void*) { return 0; }
int mdSpan(MD_SPANTYPE, void*, void*) { return 0; }
int mdText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

// The peer: md4c parsing the same text as CommonMark, every callback doing nothing.
void md4cPeer(benchmark::State& state) {
  auto& md = in().markdown;
  MD_PARSER parser{0, 0, mdBlock, mdBlock, mdSpan, mdSpan, mdText, nullptr, nullptr};
  for (auto _ : state)
    if (md_parse(md.data(), MD_SIZE(md.size()), &parser, nullptr) != 0) state.SkipWithError("md4c failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(md.size()));
}

void htmlOutline(benchmark::State& state) {
  auto& i = in();
  for (auto _ : state)
    for (auto& page : i.pages) benchmark::DoNotOptimize(vasp::htmlTree(page).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(i.pageBytes));
}

// The peer: gumbo's whole parse of each page, its tree freed as ours is.
void gumboPeer(benchmark::State& state) {
  auto& i = in();
  for (auto _ : state)
    for (auto& page : i.pages) {
      GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
      benchmark::DoNotOptimize(out->root);
      gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(i.pageBytes));
}

void jsonOutline(benchmark::State& state) {
  auto& json = in().json;
  if (vasp::jsonTree(json).empty()) state.SkipWithError("no value");
  for (auto _ : state) benchmark::DoNotOptimize(vasp::jsonTree(json).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(json.size()));
}

// The peer: simdjson's DOM parse into a parser kept between iterations, as simdjson is meant to be used.
void simdjsonPeer(benchmark::State& state) {
  simdjson::padded_string json(in().json);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(json).get(doc)) state.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(json.size()));
}

// What building the JSON tree costs without any parsing: the nodes jsonTree gives (names, texts, member
// names, spans) made again from a flat list read off a parsed tree, each list of children settled into
// the arena after its nodes as jsonTree does, and freed. The parsed tree is gone before the timing starts,
// so that both start from the same heap. Its ratio to simdjson is about as far as any parser making these
// nodes can go.
void jsonNodesOnly(benchmark::State& state) {
  struct made {
    size_t name, text, key;  // where the strings start in `strings`, each ended by a NUL
    size_t start, end, kids;
  };
  std::string strings;
  std::vector<made> flat;
  {
    auto keep = [&](std::string_view s) {
      size_t at = strings.size();
      strings.append(s).push_back(0);
      return at;
    };
    size_t none = keep("");
    auto flatten = [&](auto& self, const vasp::nodeList& level) -> void {
      for (auto& n : level) {
        size_t key = n.attrs.empty() ? none : keep(n.attrs[0].second);
        flat.push_back({keep(n.name), keep(n.text), key, n.start, n.end, n.kids.size()});
        self(self, n.kids);
      }
    };
    flatten(flatten, vasp::jsonTree(in().json));
  }
  auto view = [&](size_t at) { return std::string_view(strings.data() + at); };
  // Nodes wait here, bit for bit, until their list is settled; there are never more than flat.size().
  std::unique_ptr<vasp::docNode[], void (*)(vasp::docNode*)> room(
      static_cast<vasp::docNode*>(::operator new(std::max<size_t>(1, flat.size()) * sizeof(vasp::docNode))),
      [](vasp::docNode* p) { ::operator delete(p); });
  for (auto _ : state) {
    size_t next = 0, used = 0;
    vasp::textArena arena;
    auto build = [&](auto& self, vasp::nodeList& level, size_t count) -> void {
      size_t from = used;
      for (size_t i = 0; i < count; i++) {
        const made& m = flat[next++];
        vasp::docNode& v = *new (room.get() + used++) vasp::docNode();
        v.start = m.start;
        v.end = m.end;
        arena.lend(v.name, view(m.name));
        arena.lend(v.text, view(m.text));
        if (m.key) {
          arena.lend(v.attrs, 1);
          arena.add(v.attrs, "key", view(m.key));
        }
        if (m.kids) self(self, v.kids, m.kids);
      }
      arena.settle(level, room.get() + from, count);
      used = from;
    };
    vasp::nodeList roots;
    build(build, roots, flat.empty() ? 0 : 1);
    arena.keep(roots);
    benchmark::DoNotOptimize(roots.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in().json.size()));
}

void cssOutline(benchmark::State& state) {
  auto& css = in().css;
  if (vasp::cssTree(css, 0).empty()) state.SkipWithError("no rules");
  for (auto _ : state) benchmark::DoNotOptimize(vasp::cssTree(css, 0).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(css.size()));
}

// The rows of every root of the 1 MB page, whole subtrees and SHA-256 ids included, from a parsed tree.
void pageEntries(benchmark::State& state) {
  auto& page = in().bigPage;
  vasp::nodeList roots = vasp::htmlTree(page);
  if (roots.empty()) state.SkipWithError("no roots");
  for (auto _ : state) benchmark::DoNotOptimize(vasp::nodeEntries(page, roots, {})->size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}

BENCHMARK(mdOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(md4cPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(htmlOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(gumboPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(jsonOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(simdjsonPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(jsonNodesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(cssOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(pageEntries)->Unit(benchmark::kMillisecond);

// figures keeps each benchmark's iteration runs, so that the summary can take medians over repetitions.
class figures : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved run reads cleanly.
  figures() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      auto& f = seen_[r.run_name.function_name];
      auto bps = r.counters.find("bytes_per_second");
      if (bps != r.counters.end()) f.rates.push_back(bps->second.value / 1e6);
      f.ms.push_back(r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3);
    }
  }
  // The median MB/s (or CPU ms per iteration) of a benchmark, or 0 when it did not run.
  double rate(const std::string& name) const { return median(name, &seen::rates); }
  double ms(const std::string& name) const { return median(name, &seen::ms); }

 private:
  struct seen {
    std::vector<double> rates, ms;
  };
  double median(const std::string& name, std::vector<double> seen::*which) const {
    auto it = seen_.find(name);
    if (it == seen_.end() || (it->second.*which).empty()) return 0;
    std::vector<double> v = it->second.*which;
    std::ranges::nth_element(v, v.begin() + v.size() / 2);
    return v[v.size() / 2];
  }
  std::map<std::string, seen> seen_;
};

std::string load() {
  double l[3] = {0, 0, 0};
  if (getloadavg(l, 3) != 3) return "unknown";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
  return buf;
}

void summary(const figures& f, const std::string& loadBefore) {
  auto& i = in();
  std::printf("\ninputs: markdown %.1f MB, %zu HTML pages %.1f MB, JSON %.1f MB, CSS %.1f MB, page %.2f MB\n",
              i.markdown.size() / 1e6, i.pages.size(), i.pageBytes / 1e6, i.json.size() / 1e6, i.css.size() / 1e6,
              i.bigPage.size() / 1e6);
  std::printf("load average (1, 5, 15 min): %s before, %s after, on %u cores\n", loadBefore.c_str(), load().c_str(),
              std::max(1u, std::thread::hardware_concurrency()));
  std::printf("%-34s %12s %12s %9s %10s\n", "figure (medians, CPU time)", "ours", "peer", "ratio", "goal");
  auto ratio = [&](const char* what, const char* ours, const char* peer, double goal) {
    double a = f.rate(ours), b = f.rate(peer);
    if (a == 0 || b == 0) return;
    std::printf("%-34s %7.1f MB/s %7.1f MB/s %8.2fx %8s%.1fx  %s\n", what, a, b, a / b, ">= ", goal,
                a / b >= goal ? "met" : "MISSED");
  };
  ratio("markdown outline / md4c", "mdOutline", "md4cPeer", 2);
  ratio("html outline / gumbo", "htmlOutline", "gumboPeer", 6);
  ratio("json outline / simdjson dom", "jsonOutline", "simdjsonPeer", 0.4);
  if (double a = f.rate("jsonNodesOnly"), b = f.rate("simdjsonPeer"); a && b)
    std::printf("%-34s %7.1f MB/s %7.1f MB/s %8.2fx  (the most a parser making these nodes can reach)\n",
                "json nodes alone / simdjson dom", a, b, a / b);
  if (double css = f.rate("cssOutline"))
    std::printf("%-34s %7.1f MB/s %12s %9s %8s500 MB/s  %s\n", "css outline", css, "", "", ">= ",
                css >= 500 ? "met" : "MISSED");
  if (double ms = f.ms("pageEntries"))
    std::printf("%-34s %9.2f ms %12s %9s %9s50 ms  %s\n", "node entries, 1 MB page roots", ms, "", "", "< ",
                ms < 50 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  std::string before = load();
  in();  // read and generate the inputs before any timing
  figures f;
  return vasp::runBenches(argc, argv, f, [&] { summary(f, before); });
}
