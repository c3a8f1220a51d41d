// The two ways replay-stats shows the figures of TraceStats: one JSON object
// per trace, or a table with one row per figure and one column per trace.
// Both list the figures in the same order (see ReportSections).
#ifndef REPLAY_APP_STATS_STATS_REPORT_H_
#define REPLAY_APP_STATS_STATS_REPORT_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stats/trace_stats.h"
#include "tooling/json_line.h"

namespace replay::stats {

// One integer figure: its JSON key, its title in the table, and where it
// comes from.
struct ReportFigure {
  std::string key;
  std::string title;
  std::function<std::int64_t(const TraceStats&)> value;
};

// A group of figures; it is a nested object in JSON (unless its key is
// empty, then its figures sit at the top level) and a titled block of rows
// in the table.
struct ReportSection {
  std::string key;
  std::string title;
  std::vector<ReportFigure> figures;
};

// Every integer figure, in output order. The SHA-256 digest, the only
// figure that is not an integer, is placed by the formatters themselves; an
// empty one (a build without libcrypto) is left out of the JSON and shown
// as kDigestNotComputed in the table.
const std::vector<ReportSection>& ReportSections();

inline constexpr std::string_view kDigestNotComputed =
    "not computed (built without libcrypto)";

// The JSON object of one trace: "label", then every figure, grouped by
// section.
tooling::Json ToJson(const TraceStats& stats);

// That object on one line (tooling::JsonLine), no line feed.
std::string FormatJson(const TraceStats& stats);

// The readable table of several traces, ending in a line feed.
std::string FormatTable(std::span<const TraceStats> traces);

}  // namespace replay::stats

#endif  // REPLAY_APP_STATS_STATS_REPORT_H_
