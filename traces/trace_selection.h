// The traces a tool program is asked for by label: the build's labels, and
// whether a trace is among those wanted, matched as SameLabel matches them
// (without regard to case). For programs that link the build's list of
// traces, all_traces.h (the target replay_all_traces).
#ifndef REPLAY_TRACES_TRACE_SELECTION_H_
#define REPLAY_TRACES_TRACE_SELECTION_H_

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "all_traces.h"
#include "traces/patch.h"

namespace replay::traces {

// Whether the trace labelled `label` is to be run: wanted names it, or is
// empty (every trace).
inline bool Wanted(const std::vector<std::string>& wanted, TraceLabel label) {
  return wanted.empty() ||
         std::any_of(wanted.begin(), wanted.end(),
                     [&](const std::string& w) { return SameLabel(w, label); });
}

// The labels of the build's traces, in build order.
inline std::vector<std::string_view> BuildLabels() {
  std::vector<std::string_view> labels;
  ForAllTraces([&]<typename Trace>() { labels.push_back(Trace::kLabel); });
  return labels;
}

}  // namespace replay::traces

#endif  // REPLAY_TRACES_TRACE_SELECTION_H_
