// What the programs of bench-questions share on their command lines, beside
// the reading of their flags (tooling/flags.h): the labels of the traces to
// run, matched as SameLabel matches them (without regard to case), and the
// file the output goes to. Each program has its build's list of traces,
// all_traces.h, on its include path.
#ifndef REPLAY_BENCH_QUESTIONS_QUESTION_ARGS_H_
#define REPLAY_BENCH_QUESTIONS_QUESTION_ARGS_H_

#include <algorithm>
#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "all_traces.h"
#include "traces/patch.h"

namespace replay::bench {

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
  traces::ForAllTraces(
      [&]<typename Trace>() { labels.push_back(Trace::kLabel); });
  return labels;
}

// Where the output goes: standard output when path is empty, else `file`,
// opened on path. Null when it cannot be opened, which is said on standard
// error, as `program`.
inline std::ostream* OpenOutput(std::string_view program,
                                const std::string& path, std::ofstream& file) {
  if (path.empty()) return &std::cout;
  file.open(path);
  if (!file) {
    std::cerr << program << ": cannot write " << path << "\n";
    return nullptr;
  }
  return &file;
}

}  // namespace replay::bench

#endif  // REPLAY_BENCH_QUESTIONS_QUESTION_ARGS_H_
