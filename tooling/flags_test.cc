/*
 * Checks the flag parser by what a caller can see of it: the status returned, the text written to
 * two string streams and the variables set. A Frob's constructor binds each flag to one of its own
 * fields; Parse writes into those fields and the test reads them back. A new Frob is needed for
 * each command line, since values set by one would stay for the next. The expected help and
 * refusals of a Frob contain kUsage, so a flag added there changes them as well.
 */
#include "tooling/flags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace replay::tooling {
namespace {

// One of every kind of flag, as a program declares them.
struct Frob {
  bool check = false;
  bool series = false;
  // 0 lies below the range --series accepts, so it can only mean that no number was read.
  std::int64_t interval = 0;
  std::int64_t copies = 64;
  double seconds = 0.2;
  double most = 1;
  // No test passes this text, so an --output= that stores an empty string can be told from a flag
  // never given.
  std::string output = "unset";
  std::string name = "unset";
  std::vector<std::string> families = {"sessions"};
  std::vector<std::string> labels;
  // Both streams are declared before flags, which holds references to them: members are built in
  // this order and destroyed in reverse.
  std::ostringstream out;
  std::ostringstream err;
  Flags flags{"replay-frob", "Frobs the built-in traces.\n", out, err};

  // The order of these calls is the order of the usage and the help. The fields already hold their
  // initial values here, which is where the help's "default 64" comes from.
  Frob() {
    flags.Switch("--check-only", check, "check, time nothing");
    flags.OptionalWholeNumber("--series", series, interval, 1, 2147483647,
                              "a sample every N patches");
    flags.WholeNumber("--max-copies", copies, 1, 1024, "the most copies");
    flags.Number("--seconds", seconds, 0, true, 3600, "the time to spend");
    // With false the lower limit itself is refused, so 0 fails here. The long help text makes the
    // entry wrap.
    flags.Number("--max-run-seconds", most, 0, false, 3600,
                 "the longest run of a structure before it is left out of "
                 "the larger workloads of the same series");
    // The last argument is what lets --output= through; --name, declared without one, refuses an
    // empty value.
    flags.Text("--output", output, "FILE", "where the lines go",
               "standard output");
    flags.Text("--name", name, "NAME", "what to call it");
    flags.List("--families", families, {"sessions", "scattered"},
               "the workloads");
    flags.Arguments("LABEL", labels, "the traces to run");
  }

  // argv points into the strings of args, so they must stay unchanged until the call returns.
  // argv[0] is a path, yet messages are expected to start with the name given to Flags.
  std::optional<int> Parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"/bin/replay-frob"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return flags.Parse(static_cast<int>(argv.size()), argv.data());
  }
};

constexpr std::string_view kUsage =
    "usage: replay-frob [--check-only] [--series [N]] [--max-copies=N] "
    "[--seconds=X]\n"
    "                   [--max-run-seconds=X] [--output=FILE] [--name=NAME]\n"
    "                   [--families=A,B] [LABEL...]\n";

TEST(FlagsTest, UsageListsEveryFlagAndWraps) {
  Frob frob;
  EXPECT_EQ(frob.flags.Usage(), kUsage);
}

TEST(FlagsTest, HelpGoesToStandardOutputWithStatusZero) {
  for (const char* help : {"--help", "-h"}) {
    Frob frob;
    // The help still has to say 64 after --max-copies=2, so the default shown is the value at
    // declaration. An empty optional is not equal to 0, so this also checks that Parse returned a
    // status.
    EXPECT_EQ(frob.Parse({"--max-copies=2", help}), 0) << help;
    EXPECT_EQ(frob.err.str(), "") << help;
    EXPECT_EQ(frob.out.str(),
              std::string(kUsage) +
                  "\n"
                  "Frobs the built-in traces.\n"
                  "\n"
                  "  --check-only         check, time nothing\n"
                  "  --series [N]         a sample every N patches\n"
                  "  --max-copies=N       the most copies (default 64)\n"
                  "  --seconds=X          the time to spend (default 0.2)\n"
                  "  --max-run-seconds=X  the longest run of a structure "
                  "before it is left out of\n"
                  "                       the larger workloads of the same "
                  "series (default 1)\n"
                  "  --output=FILE        where the lines go (empty: "
                  "standard output)\n"
                  "  --name=NAME          what to call it\n"
                  "  --families=A,B       the workloads\n"
                  "  LABEL...             the traces to run\n"
                  "  -h, --help           print this help and exit\n")
        << help;
  }
}

TEST(FlagsTest, ReadsWhatItIsGiven) {
  Frob frob;
  // Mixes both spellings of a value, with arguments around them. Leading zeros do not make 0008
  // octal: it reads as 8. Of ",scattered," only the middle item remains.
  EXPECT_EQ(frob.Parse({"Svelte", "--check-only", "--max-copies", "0008",
                        "--seconds=1e-1", "--max-run-seconds=3600", "--output=",
                        "--name", "x", "--families=,scattered,", "rust"}),
            std::nullopt)
      << frob.err.str();
  EXPECT_EQ(frob.err.str(), "");
  EXPECT_TRUE(frob.check);
  EXPECT_FALSE(frob.series);
  EXPECT_EQ(frob.copies, 8);
  EXPECT_EQ(frob.seconds, 0.1);
  EXPECT_EQ(frob.most, 3600);
  EXPECT_EQ(frob.output, "");
  EXPECT_EQ(frob.name, "x");
  EXPECT_EQ(frob.families, std::vector<std::string>{"scattered"});
  EXPECT_EQ(frob.labels, (std::vector<std::string>{"Svelte", "rust"}));
}

TEST(FlagsTest, NothingGivenLeavesTheDefaults) {
  Frob frob;
  EXPECT_EQ(frob.Parse({}), std::nullopt);
  EXPECT_FALSE(frob.check);
  EXPECT_FALSE(frob.series);
  EXPECT_EQ(frob.copies, 64);
  EXPECT_EQ(frob.output, "unset");
  EXPECT_EQ(frob.families, std::vector<std::string>{"sessions"});
  EXPECT_TRUE(frob.labels.empty());
  EXPECT_EQ(frob.out.str() + frob.err.str(), "");
}

TEST(FlagsTest, TheLastOfAFlagGivenTwiceCounts) {
  Frob frob;
  EXPECT_EQ(frob.Parse({"--max-copies=3", "--max-copies=5",
                        "--families=", "--output=a", "--output", "b"}),
            std::nullopt);
  EXPECT_EQ(frob.copies, 5);
  // An empty list is a value too: it replaces the preset "sessions".
  EXPECT_TRUE(frob.families.empty());
  EXPECT_EQ(frob.output, "b");
}

TEST(FlagsTest, AnOptionalNumberTakesOnlyDigitsRightAfterIt) {
  // The number is optional, so what follows --series may be a label: Tesk and "-" are left to the
  // program, and so is an 8 before the flag or after its 7.
  struct {
    std::vector<std::string> args;
    bool given;
    std::int64_t interval;  // 0: none given
    std::vector<std::string> labels;
  } const kCases[] = {
      {{"--series"}, true, 0, {}},
      {{"--series", "7"}, true, 7, {}},
      {{"--series=7"}, true, 7, {}},
      {{"--series", "Tesk"}, true, 0, {"Tesk"}},
      {{"--series", "7", "8"}, true, 7, {"8"}},
      {{"8", "--series"}, true, 0, {"8"}},
      {{"--series", "-", "7"}, true, 0, {"-", "7"}},
      // After "--" every argument is one of the program's.
      {{"--series", "--", "7"}, true, 0, {"7"}},
      {{"--", "--series", "7"}, false, 0, {"--series", "7"}},
  };
  for (const auto& c : kCases) {
    Frob frob;
    const std::string args = ::testing::PrintToString(c.args);
    EXPECT_EQ(frob.Parse(c.args), std::nullopt) << args << frob.err.str();
    EXPECT_EQ(frob.series, c.given) << args;
    EXPECT_EQ(frob.interval, c.interval) << args;
    EXPECT_EQ(frob.labels, c.labels) << args;
  }
}

TEST(FlagsTest, RefusalsReadAlikeWithTheUsageAndStatusTwo) {
  // The message spells the value after '=' even when it came as the next argument: --series 0 is
  // reported as --series=0. A value missing at the end reads as an empty one. Twenty nines do not
  // fit in 64 bits, yet get the same message as 1025.
  struct {
    std::vector<std::string> args;
    std::string what;
  } const kCases[] = {
      {{"--chek-only"}, "unknown option --chek-only"},
      {{"Svelte", "-x"}, "unknown option -x"},
      {{"--check-only=yes"}, "--check-only=yes: takes no value"},
      {{"--series", "0"},
       "--series=0: not a whole number from 1 to 2147483647"},
      {{"--series", "2147483648"},
       "--series=2147483648: not a whole number from 1 to 2147483647"},
      {{"--series=x"}, "--series=x: not a whole number from 1 to 2147483647"},
      {{"--max-copies=0"}, "--max-copies=0: not a whole number from 1 to 1024"},
      {{"--max-copies=1025"},
       "--max-copies=1025: not a whole number from 1 to 1024"},
      {{"--max-copies=+5"},
       "--max-copies=+5: not a whole number from 1 to 1024"},
      {{"--max-copies=99999999999999999999"},
       "--max-copies=99999999999999999999: not a whole number from 1 to 1024"},
      {{"--max-copies="}, "--max-copies=: not a whole number from 1 to 1024"},
      {{"--max-copies"}, "--max-copies=: not a whole number from 1 to 1024"},
      {{"--seconds=-1"}, "--seconds=-1: not a number from 0 to 3600"},
      {{"--seconds=nan"}, "--seconds=nan: not a number from 0 to 3600"},
      {{"--seconds=1s"}, "--seconds=1s: not a number from 0 to 3600"},
      {{"--max-run-seconds=0"},
       "--max-run-seconds=0: not a number above 0, up to 3600"},
      {{"--max-run-seconds=3601"},
       "--max-run-seconds=3601: not a number above 0, up to 3600"},
      {{"--name="}, "--name=: NAME must not be empty"},
      {{"--families=sessions,other"},
       "--families=sessions,other: each item must be one of: sessions, "
       "scattered"},
  };
  for (const auto& c : kCases) {
    Frob frob;
    const std::string args = ::testing::PrintToString(c.args);
    EXPECT_EQ(frob.Parse(c.args), 2) << args;
    EXPECT_EQ(frob.out.str(), "") << args;
    EXPECT_EQ(frob.err.str(),
              "replay-frob: " + c.what + "\n" + std::string(kUsage))
        << args;
  }
}

TEST(FlagsTest, AProgramWithoutArgumentsRefusesOne) {
  std::ostringstream out;
  std::ostringstream err;
  Flags flags("replay-bare", "Takes flags only.\n", out, err);
  bool on = false;
  // Arguments is not called, so "stray" has nowhere to go and the usage shows no LABEL.
  flags.Switch("--on", on, "turns it on");
  const char* argv[] = {"replay-bare", "--on", "stray"};
  EXPECT_EQ(flags.Parse(3, argv), 2);
  EXPECT_EQ(err.str(),
            "replay-bare: unknown argument stray\n"
            "usage: replay-bare [--on]\n");
}

TEST(FlagsTest, UnknownLabelsAreRefusedWithTheLabelsThereAre) {
  const std::vector<std::string_view> labels = {"Rust", "Svelte"};
  Frob frob;
  // Labels match in either case, and wanting none is no error. Neither call may write anything, so
  // err later holds a single message.
  EXPECT_EQ(RefuseUnknownLabels(frob.flags, {"svelte", "RUST"}, labels),
            std::nullopt);
  EXPECT_EQ(RefuseUnknownLabels(frob.flags, {}, labels), std::nullopt);
  EXPECT_EQ(frob.err.str(), "");
  // Tesk and Nope are both unknown; only the first is named, followed by the labels in the order
  // they were passed.
  EXPECT_EQ(RefuseUnknownLabels(frob.flags, {"Rust", "Tesk", "Nope"}, labels),
            2);
  EXPECT_EQ(frob.err.str(),
            "replay-frob: no trace labelled \"Tesk\" in this build; it has: "
            "Rust Svelte\n" +
                std::string(kUsage));
}

}  // namespace
}  // namespace replay::tooling
