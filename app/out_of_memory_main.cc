// A replay program whose export needs more memory than it may have: a table
// of 256 patches, each appending the same 1 MiB text, gives a 256 MiB
// document, and the process limits its own address space to 64 MiB above
// what it uses at start. The buffer keeps each text as it is (a view of the
// table), so the replay fits and the report line is printed; joining the
// document then fails to allocate, as it would on a machine out of memory.
#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "failure/top_level.h"
#include "replay/run_replay.h"
#include "replay/text_out_stream.h"
#include "traces/patch.h"

namespace {

constexpr std::uint32_t kTextBytes = 1 << 20;
constexpr std::size_t kPatches = 256;

const char kText[kTextBytes] = {'A'};

constexpr std::array<replay::PatchRecord, kPatches> kRecords = [] {
  std::array<replay::PatchRecord, kPatches> records{};
  for (std::size_t i = 0; i < kPatches; ++i) {
    records[i] = {static_cast<std::int32_t>(i * kTextBytes), 0, 0, kTextBytes};
  }
  return records;
}();

// The address space the process has mapped, in bytes.
long long MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      long long kib = 0;
      status >> kib;
      return kib * 1024;
    }
  }
  return -1;
}

}  // namespace

int main() {
  const long long mapped = MappedBytes();
  if (mapped < 0) {
    std::fputs("cannot read /proc/self/status\n", stderr);
    return 3;
  }
  const rlimit limit{static_cast<rlim_t>(mapped + (64LL << 20)),
                     static_cast<rlim_t>(mapped + (64LL << 20))};
  if (setrlimit(RLIMIT_AS, &limit) != 0) {
    std::perror("setrlimit");
    return 3;
  }
  static constexpr replay::PatchTable<kPatches> kTable(kRecords.data(), kText);
  replay::RunTopLevel(replay::FlushAllAtExit,
                      [] { replay::RunReplay(kTable, "Huge"); });
}
