// Entry point of every replay program. Each program is this file compiled
// against its own builtin_trace.h, which names the generated table it carries.
#include "builtin_trace.h"
#include "failure/top_level.h"
#include "replay/run_replay.h"

int main() {
  using Trace = replay::traces::BuiltInTrace;
  replay::RunTopLevel([] { replay::RunReplay(Trace::Table(), Trace::kLabel); });
}
