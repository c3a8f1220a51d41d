// Where a question program ran: when the run started, how many CPUs the
// machine has and which of them this process may run on (fewer when it was
// pinned, as with taskset), and the load average at the start. Every line a
// program of bench-questions writes carries them as its "context", with the
// keys that Google Benchmark's context uses where it has them ("date",
// "num_cpus", "load_avg") and "cpus_usable" beside them, so that the report
// scripts state the run's machine (tools/provenance.py), not their own.
#ifndef REPLAY_BENCH_QUESTIONS_RUN_CONTEXT_H_
#define REPLAY_BENCH_QUESTIONS_RUN_CONTEXT_H_

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tooling/json_line.h"
#include "tooling/usable_cpus.h"

namespace replay::bench {

// The JSON object of the context, read now; a figure the system does not
// give is left out. The load averages are rounded to hundredths, as the
// system gives them.
inline tooling::Json RunContextJson() {
  tooling::Json context;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char date[32] = "";
  if (gmtime_r(&now, &utc) != nullptr) {
    std::strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S+00:00", &utc);
  }
  context["date"] = date;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) context["num_cpus"] = online;
  const std::vector<int> usable = tooling::UsableCpus();
  if (!usable.empty()) context["cpus_usable"] = tooling::CpuList(usable);
  double load[3];
  if (getloadavg(load, 3) == 3) {
    context["load_avg"] = tooling::Json::array();
    for (const double l : load) {
      context["load_avg"].push_back(std::round(l * 100) / 100);
    }
  }
  return context;
}

}  // namespace replay::bench

#endif  // REPLAY_BENCH_QUESTIONS_RUN_CONTEXT_H_
