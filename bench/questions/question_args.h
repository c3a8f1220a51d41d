// What the programs of bench-questions share on their command lines, beside
// the reading of their flags (tooling/flags.h) and the choice of traces by
// label (traces/trace_selection.h): the file the output goes to.
#ifndef REPLAY_BENCH_QUESTIONS_QUESTION_ARGS_H_
#define REPLAY_BENCH_QUESTIONS_QUESTION_ARGS_H_

#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>

namespace replay::bench {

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
