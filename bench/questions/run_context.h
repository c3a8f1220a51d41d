// Where a question program ran: when the run started, how many CPUs the
// machine has and which of them this process may run on (fewer when it was
// pinned, as with taskset), and the load average at the start. Every line a
// program of bench-questions writes carries them as its "context", with the
// keys that Google Benchmark's context uses where it has them ("date",
// "num_cpus", "load_avg") and "cpus_usable" beside them, so that the report
// scripts state the run's machine (tools/provenance.py), not their own.
#ifndef REPLAY_BENCH_QUESTIONS_RUN_CONTEXT_H_
#define REPLAY_BENCH_QUESTIONS_RUN_CONTEXT_H_

#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tooling/json_line.h"

namespace replay::bench {

// The CPUs as a list of ranges, such as "0-2,5"; cpus in ascending order.
inline std::string CpuList(const std::vector<int>& cpus) {
  std::string list;
  for (std::size_t i = 0; i < cpus.size();) {
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    if (!list.empty()) list.push_back(',');
    list += std::to_string(cpus[i]);
    if (j > i) list += "-" + std::to_string(cpus[j]);
    i = j + 1;
  }
  return list;
}

// The CPUs this process may run on; empty when the system does not say.
inline std::vector<int> UsableCpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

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
  const std::vector<int> usable = UsableCpus();
  if (!usable.empty()) context["cpus_usable"] = CpuList(usable);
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
