// The command line of a tool program. Each flag is declared once, with the
// variable it sets, the values it takes and one line of help; the usage and
// the help are made from those declarations, and CLI11 splits the command
// line into them (flags.cc; no CLI11 type shows here).
//
// A flag's value follows an '=' or comes as the next argument: --seed=7 or
// --seed 7. A flag given twice keeps its last value. "--" ends the flags:
// every argument after it is one of the program's arguments (its LABELs).
// Every refusal reads the same, whichever program and whatever is wrong:
//
//   <program>: <what is wrong>        on standard error, then the usage;
//                                     exit status 2
//
// where what is wrong is "unknown option --x", "unknown argument x" (for a
// program that takes no arguments) or "--name=VALUE: not <what it takes>",
// or a refusal of the program's own, such as an unknown label. --help (or
// -h) prints the help on standard output, with exit status 0.
//
//   Flags flags("replay-frob", "Frobs the built-in traces.\n");
//   std::int64_t seed = 1;
//   flags.WholeNumber("--seed", seed, 0, 99, "where the draws start");
//   if (const std::optional<int> status = flags.Parse(argc, argv))
//     return *status;
#ifndef REPLAY_TOOLING_FLAGS_H_
#define REPLAY_TOOLING_FLAGS_H_

#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace replay::tooling {

class Flags {
 public:
  // program: the name every message starts with; about: what the program
  // does, the help's paragraph under the usage, lines ending in '\n'. The
  // help goes to out, refusals to err.
  Flags(std::string program, std::string about, std::ostream& out = std::cout,
        std::ostream& err = std::cerr);

  // --name, without a value: sets on.
  void Switch(const std::string& name, bool& on, const std::string& help);

  // --name=N, N in decimal digits, from low to high.
  void WholeNumber(const std::string& name, std::int64_t& value,
                   std::int64_t low, std::int64_t high,
                   const std::string& help);

  // --name [N]: sets given, and value to N when the argument right after
  // --name is all decimal digits (--name=N too); any other next argument is
  // not its value. N from low to high.
  void OptionalWholeNumber(const std::string& name, bool& given,
                           std::int64_t& value, std::int64_t low,
                           std::int64_t high, const std::string& help);

  // --name=X, X a decimal number as strtod reads it, above low (or from
  // low, when fromLow) and up to high.
  void Number(const std::string& name, double& value, double low, bool fromLow,
              double high, const std::string& help);

  // --name=TEXT; valueName says what TEXT is ("FILE"). An empty TEXT is
  // refused unless emptyMeans says what it stands for.
  void Text(const std::string& name, std::string& value,
            const std::string& valueName, const std::string& help,
            std::optional<std::string> emptyMeans = std::nullopt);

  // --name=A,B: the items between the commas, empty ones dropped; each
  // must be one of choices, when there are choices.
  void List(const std::string& name, std::vector<std::string>& items,
            const std::vector<std::string>& choices, const std::string& help);

  // The program's arguments, every one that is not a flag or its value (and
  // all after "--"), in order; shown as valueName ("LABEL").
  void Arguments(const std::string& valueName, std::vector<std::string>& values,
                 const std::string& help);

  // Reads the command line: nothing when the program is to go on, or the
  // status to exit with now, after the help (0) or a refusal (2).
  std::optional<int> Parse(int argc, const char* const* argv);

  // Refuses the command line for what the program found wrong with it after
  // Parse: what, in the form above, and the usage; returns 2.
  int Refuse(std::string_view what) const;

  // "usage: <program> [--flag] [--name=N]... [LABEL...]", wrapped, with a
  // line feed.
  std::string Usage() const;
  // The usage, the paragraph about the program and one entry per flag.
  std::string Help() const;

 private:
  enum class Kind { kSwitch, kValue, kOptionalValue, kArguments };
  struct Flag {
    Kind kind;
    std::string name;       // "--seed"; the valueName for kArguments
    std::string valueName;  // "N", "FILE"; empty for a switch
    std::string help;
    // Sets the variable from the value's text: what is wrong with the
    // text, or an empty string.
    std::function<std::string(const std::string&)> read;
    bool* on = nullptr;                          // kSwitch, kOptionalValue
    std::vector<std::string>* values = nullptr;  // kArguments
  };

  // The entry's left column in the help: "--seed=N", "--series [N]".
  static std::string Spelling(const Flag& flag);

  std::string program_;
  std::string about_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<Flag> flags_;
};

// Refuses, through flags, the first of wanted that names none of labels
// (matched as SameLabel matches them), and says which labels there are:
// 2, or nothing when every one of wanted names a trace.
std::optional<int> RefuseUnknownLabels(
    const Flags& flags, const std::vector<std::string>& wanted,
    const std::vector<std::string_view>& labels);

}  // namespace replay::tooling

#endif  // REPLAY_TOOLING_FLAGS_H_
