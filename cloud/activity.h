// The service's activity log: one JSON object per line, appended by sharing and repository
// operations, at a path that is a setting (nothing is logged while it is unset).
#pragma once

#include <string>
#include <string_view>

#include <boost/json/object.hpp>

namespace vasp {

// setActivityLog sets the log file ("" stops logging). Call it at start-up.
void setActivityLog(std::string path);

// event appends {fields..., "ts", "kind", "user"} as one line; a log over 8 MiB keeps its newer half.
// Failures are ignored: the log never fails what it records.
void event(std::string_view user, std::string_view kind, boost::json::object fields = {});

}  // namespace vasp
