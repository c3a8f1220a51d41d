// The CPUs this process may run on, as the list the tools write into their
// JSON context ("cpus_usable") and the reports read back: ranges in
// ascending order, such as "0-2,5". Fewer than the machine's CPUs when the
// process was pinned, as with taskset.
#ifndef REPLAY_TOOLING_USABLE_CPUS_H_
#define REPLAY_TOOLING_USABLE_CPUS_H_

#ifdef __linux__
#include <sched.h>
#endif

#include <cstddef>
#include <string>
#include <vector>

namespace replay::tooling {

// The CPUs as a list of ranges, such as "0-2,5"; cpus in ascending order.
inline std::string CpuList(const std::vector<int>& cpus) {
  std::string list;
  for (std::size_t i = 0; i < cpus.size();) {
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    if (!list.empty()) list.push_back(',');
    list += std::to_string(cpus[i]);
    if (j > i) {
      list.push_back('-');
      list += std::to_string(cpus[j]);
    }
    i = j + 1;
  }
  return list;
}

// The CPUs this process may run on; empty when the system does not say.
inline std::vector<int> UsableCpus() {
  std::vector<int> cpus;
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
#endif
  return cpus;
}

}  // namespace replay::tooling

#endif  // REPLAY_TOOLING_USABLE_CPUS_H_
