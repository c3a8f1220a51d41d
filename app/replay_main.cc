// Entry point of every replay program. Each program is this file compiled
// against its own builtin_trace.h, which names the generated table it carries.
// Its at-exit step writes out the output streams still open.
#include "builtin_trace.h"
#include "failure/top_level.h"
#include "replay/run_replay.h"
#include "replay/text_out_stream.h"

int main() {
  using Trace = replay::traces::BuiltInTrace;
  replay::RunTopLevel(replay::FlushAllAtExit,
                      [] { replay::RunReplay(Trace::Table(), Trace::kLabel); });
}
