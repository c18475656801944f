// Visit statistics of a place's site: per day, the people who came, the views of each page and the
// places visitors came from, kept as one JSON file per day in the visits folder of the repository's
// git folder, and the text editors read at ".vasp/visits".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "cloud/data_root.h"

namespace vasp {

// visitDay is one place's day: {"people", "pages", "from"}.
struct visitDay {
  int64_t people = 0;
  std::map<std::string, int64_t> pages;  // views per page
  std::map<std::string, int64_t> from;   // visits per place visitors came from
  void writeJSON(jsonWriter& w) const;
};

// visitsDir is ROOT/OWNER/NAME/.git/visits, one for all the repository's branches.
std::string visitsDir(const repoLoc& loc);
// readVisitDay is the record of day (YYYY-MM-DD); a missing or broken file reads as nobody.
visitDay readVisitDay(const repoLoc& loc, std::string_view day);
// peopleToday is today's number of people of loc's site. This cannot fail.
int64_t peopleToday(const repoLoc& loc);
// visitsText is every stored day, newest first: "DAY N people M pages", then "  PAGE COUNT" and
// "  from PLACE COUNT" lines, most first. "" without a visits folder.
std::string visitsText(const repoLoc& loc);
// mostFirst is the keys of counts, the highest count first and equal counts in byte order.
std::vector<std::string> mostFirst(const std::map<std::string, int64_t>& counts);

// recordVisit counts one view of page on loc's site, by visitor (a text that tells people apart,
// such as the client's address and agent) coming from the place from ("" for none or the site
// itself). A visitor is known again within the day by a digest keyed with a secret drawn for that
// day, so neither their address nor anything that outlives the day is kept. The day's file is
// written afterwards; a failed write is retried by the next visit.
void recordVisit(const repoLoc& loc, std::string_view visitor, std::string_view page, std::string_view from);

// visitClock is the clock days are read from; tests move it.
std::function<std::chrono::system_clock::time_point()>& visitClock();

// plugVisits sets the cloud's hooks for today's people and the visits text.
void plugVisits();

}  // namespace vasp
