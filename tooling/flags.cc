/*
 * Turns a tool's command line into values in variables the caller owns. Registering a flag stores
 * its help text and, for flags that take a value, a reader that checks the text and writes the
 * bound variable. Parse lets CLI11 split the arguments into raw texts, then runs those readers
 * itself, so variables must be bound before Parse and must outlive it. Its result is empty when
 * the program should go on, and otherwise an exit status: 0 after printing the help, 2 after a
 * refusal. Usage and help are laid out from the same registered flags.
 */
#include "tooling/flags.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "traces/patch.h"

namespace replay::tooling {
namespace {

// The width the usage and the help are wrapped to.
constexpr std::size_t kWidth = 79;
// The widest left column of the help; a longer spelling puts its help on
// the next line.
constexpr std::size_t kWidestSpelling = 22;

bool AllDigits(std::string_view text) {
  // all_of holds for an empty range, so the emptiness test is what keeps "" from passing as a
  // number.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// The number text spells in decimal digits, leading zeros allowed; nothing
// when it is not digits or above 10^18.
std::optional<std::int64_t> DecimalNumber(std::string_view text) {
  if (!AllDigits(text)) return std::nullopt;
  constexpr std::int64_t kMost = 1'000'000'000'000'000'000;
  std::int64_t n = 0;
  for (const char c : text) {
    // With n at 10^17 the next digit may still give exactly 10^18, so this lets it through and the
    // test after the addition refuses 10^18 + 1 to 10^18 + 9. No step comes near the int64_t
    // limit.
    if (n > kMost / 10) return std::nullopt;  // n * 10 would pass kMost
    n = n * 10 + (c - '0');
    if (n > kMost) return std::nullopt;
  }
  return n;
}

// x as the help and the messages write it: 0.2, 1, 3600.
std::string Decimal(double x) {
  // A stream writes up to six significant digits and drops trailing zeros, where std::to_string
  // would give 0.200000 for 0.2.
  std::ostringstream s;
  s << x;
  return s.str();
}

// words after prefix, broken into lines of at most kWidth columns where a
// space allows; every line but the first starts with indent spaces.
std::string Wrap(const std::string& prefix,
                 const std::vector<std::string>& words, std::size_t indent) {
  // With nothing to append, the padding at the end of prefix is cut. A prefix of blanks only
  // becomes an empty line, because npos + 1 is 0.
  if (words.empty()) {
    return prefix.substr(0, prefix.find_last_not_of(' ') + 1) + '\n';
  }
  std::string text = prefix;
  std::size_t column = prefix.size();
  bool first = true;
  for (const std::string& word : words) {
    // The joining space counts too: at column 70 a word of 8 ends at 79 and stays, a word of 9
    // goes to the next line. The first word follows prefix however long it is, since breaking
    // there would leave the prefix line bare.
    const bool fits = column + (first ? 0 : 1) + word.size() <= kWidth;
    if (!first && !fits) {
      text += '\n';
      text.append(indent, ' ');
      column = indent;
    } else if (!first) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    first = false;
  }
  return text + '\n';
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::vector<std::string> SplitAtCommas(std::string_view list) {
  std::vector<std::string> items;
  // Empty items are dropped: "a,,b," gives a, then skips the comma at 0, then gives b, and the
  // list is used up. Without a comma, substr takes the whole rest and the loop ends.
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (comma != 0) items.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return items;
}

}  // namespace

Flags::Flags(std::string program, std::string about, std::ostream& out,
             std::ostream& err)
    : program_(std::move(program)),
      about_(std::move(about)),
      out_(out),
      err_(err) {}

void Flags::Switch(const std::string& name, bool& on, const std::string& help) {
  // A switch has no reader; Parse sets the bool through the stored pointer.
  flags_.push_back(Flag{Kind::kSwitch, name, "", help, nullptr, &on});
}

void Flags::WholeNumber(const std::string& name, std::int64_t& value,
                        std::int64_t low, std::int64_t high,
                        const std::string& help) {
  // The default shown in the help is the variable's value at this moment, so it must be set before
  // the flag is registered.
  flags_.push_back(
      Flag{Kind::kValue, name, "N",
           help + " (default " + std::to_string(value) + ")",
           [&value, low, high](const std::string& text) -> std::string {
             // Only digits are read, so a sign is refused even where low is negative, and a high
             // above 10^18 can't be reached. A refused text leaves value as it was.
             const std::optional<std::int64_t> n = DecimalNumber(text);
             if (!n || *n < low || *n > high) {
               return "not a whole number from " + std::to_string(low) +
                      " to " + std::to_string(high);
             }
             value = *n;
             return "";
           }});
}

void Flags::OptionalWholeNumber(const std::string& name, bool& given,
                                std::int64_t& value, std::int64_t low,
                                std::int64_t high, const std::string& help) {
  // Registers an ordinary whole number to get its range-checking reader, then turns that entry
  // into the optional kind. The help is put back because the default note doesn't belong here. The
  // reference to the last entry holds only until the next registration.
  WholeNumber(name, value, low, high, help);
  Flag& flag = flags_.back();
  flag.kind = Kind::kOptionalValue;
  flag.help = help;
  flag.on = &given;
}

void Flags::Number(const std::string& name, double& value, double low,
                   bool fromLow, double high, const std::string& help) {
  flags_.push_back(Flag{
      Kind::kValue, name, "X", help + " (default " + Decimal(value) + ")",
      [&value, low, fromLow, high](const std::string& text) -> std::string {
        char* end = nullptr;
        const double x = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it can't use, so "1.5x" is caught by end falling
        // short. For "" end equals the start, which is also the end of the text, hence the
        // separate test for empty.
        const bool whole = !text.empty() && end == text.c_str() + text.size();
        // A NaN fails both comparisons.
        if (!whole || !(fromLow ? x >= low : x > low) || !(x <= high)) {
          return std::string("not a number ") + (fromLow ? "from " : "above ") +
                 Decimal(low) + (fromLow ? " to " : ", up to ") + Decimal(high);
        }
        value = x;
        return "";
      }});
}

void Flags::Text(const std::string& name, std::string& value,
                 const std::string& valueName, const std::string& help,
                 std::optional<std::string> emptyMeans) {
  // emptyMeans does two things: its presence permits an empty value, and its words tell the help
  // reader what that value stands for.
  const bool mayBeEmpty = emptyMeans.has_value();
  flags_.push_back(Flag{
      Kind::kValue, name, valueName,
      mayBeEmpty ? help + " (empty: " + *emptyMeans + ")" : help,
      [&value, valueName, mayBeEmpty](const std::string& text) -> std::string {
        if (text.empty() && !mayBeEmpty) {
          return valueName + " must not be empty";
        }
        value = text;
        return "";
      }});
}

void Flags::List(const std::string& name, std::vector<std::string>& items,
                 const std::vector<std::string>& choices,
                 const std::string& help) {
  flags_.push_back(
      Flag{Kind::kValue, name, "A,B", help,
           [&items, choices](const std::string& text) -> std::string {
             // The items are gathered aside and moved in only when all pass, so a refusal leaves
             // the caller's list alone and a success replaces it instead of adding to it. An empty
             // choices accepts any item.
             std::vector<std::string> read = SplitAtCommas(text);
             for (const std::string& item : read) {
               if (!choices.empty() && std::find(choices.begin(), choices.end(),
                                                 item) == choices.end()) {
                 std::string among;
                 for (const std::string& c : choices) {
                   among += (among.empty() ? "" : ", ") + c;
                 }
                 return "each item must be one of: " + among;
               }
             }
             items = std::move(read);
             return "";
           }});
}

void Flags::Arguments(const std::string& valueName,
                      std::vector<std::string>& values,
                      const std::string& help) {
  // The name has no leading dashes, which makes it a positional option for CLI11. CLI11 fills the
  // vector directly, so there is no reader.
  flags_.push_back(Flag{Kind::kArguments, valueName, valueName, help, nullptr,
                        nullptr, &values});
}

std::optional<int> Flags::Parse(int argc, const char* const* argv) {
  std::vector<std::string> args(argv, argv + argc);
  // The value of an optional number comes right after its flag or not at
  // all; CLI11 reads a flag's value only after an '=', so "--name N" is
  // joined into "--name=N" here, before any "--".
  for (std::size_t i = 1; i + 1 < args.size() && args[i] != "--"; ++i) {
    const bool optionalNumber =
        std::any_of(flags_.begin(), flags_.end(), [&](const Flag& f) {
          return f.kind == Kind::kOptionalValue && f.name == args[i];
        });
    // "--name 5" becomes "--name=5", but in "--name x" the x stays an argument of its own.
    if (optionalNumber && AllDigits(args[i + 1])) {
      args[i] += "=" + args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
  }

  CLI::App app(about_, program_);
  // Unknown arguments are collected instead of thrown on, so the loop over the extras can word the
  // refusal.
  app.allow_extras();
  app.set_help_flag("-h,--help");
  // Each flag's text as given, empty for none; checked below, so that every
  // refusal of a value reads alike.
  std::vector<std::string> given(flags_.size());
  std::vector<CLI::Option*> options(flags_.size());
  // given[i] and options[i] belong to flags_[i]. CLI11 holds references to the strings in given
  // until it has parsed, so that vector must not be resized from here on.
  for (std::size_t i = 0; i < flags_.size(); ++i) {
    const Flag& f = flags_[i];
    switch (f.kind) {
      case Kind::kSwitch:
      case Kind::kOptionalValue:
        // "{}": a flag without a value leaves its text empty.
        options[i] = app.add_flag(f.name + "{}", given[i]);
        break;
      case Kind::kValue:
        options[i] = app.add_option(f.name, given[i])->expected(0, 1);
        break;
      case Kind::kArguments:
        options[i] = app.add_option(f.name, *f.values);
        break;
    }
    if (f.kind != Kind::kArguments) {
      // A repeated flag counts once, with its last value: "--n=1 --n=2" reads 2. Positional values
      // are exempt, as each of them is wanted.
      options[i]->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
  }

  // These point into the strings of args, which must stay unchanged until the parse is done.
  std::vector<const char*> pointers;
  pointers.reserve(args.size());
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  // CallForHelp derives from ParseError, so its handler has to come first or a request for help
  // would end as a refusal.
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::CallForHelp&) {
    out_ << Help() << std::flush;
    return 0;
  } catch (const CLI::ParseError& e) {
    return Refuse(e.what());
  }
  for (const std::string& extra : app.remaining()) {
    // CLI11 keeps the "--" that ended the flags among the extras.
    if (extra == "--") continue;
    // A lone "-" is reported as an argument, not as an option.
    const bool option = extra.size() > 1 && extra[0] == '-';
    return Refuse((option ? "unknown option " : "unknown argument ") + extra);
  }
  for (std::size_t i = 0; i < flags_.size(); ++i) {
    const Flag& f = flags_[i];
    // A flag that wasn't given is skipped, which is how its variable keeps the default.
    if (f.kind == Kind::kArguments || options[i]->count() == 0) continue;
    std::string problem;
    if (f.kind == Kind::kSwitch) {
      if (!given[i].empty()) problem = "takes no value";
      *f.on = true;
    } else if (f.kind == Kind::kOptionalValue) {
      *f.on = true;
      // Without a number only the bool is set, and the value keeps what the caller put there.
      if (!given[i].empty()) problem = f.read(given[i]);
    } else {
      problem = f.read(given[i]);
    }
    // Flags are read in the order of registration, and the first problem ends the reading;
    // variables of flags before it are already written.
    if (!problem.empty()) {
      return Refuse(f.name + "=" + given[i] + ": " + problem);
    }
  }
  return std::nullopt;
}

int Flags::Refuse(std::string_view what) const {
  err_ << program_ << ": " << what << '\n' << Usage() << std::flush;
  return 2;
}

std::string Flags::Spelling(const Flag& flag) {
  switch (flag.kind) {
    case Kind::kSwitch:
      return flag.name;
    case Kind::kValue:
      return flag.name + "=" + flag.valueName;
    case Kind::kOptionalValue:
      return flag.name + " [" + flag.valueName + "]";
    case Kind::kArguments:
      return flag.valueName + "...";
  }
  return flag.name;
}

std::string Flags::Usage() const {
  std::vector<std::string> items;
  items.reserve(flags_.size());
  for (const Flag& f : flags_) items.push_back("[" + Spelling(f) + "]");
  // Continuation lines are indented by the prefix's width, so for a program named "tool" they
  // start at column 12, under the first item.
  const std::string prefix = "usage: " + program_ + (items.empty() ? "" : " ");
  return Wrap(prefix, items, prefix.size());
}

std::string Flags::Help() const {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(flags_.size() + 1);
  for (const Flag& f : flags_) entries.emplace_back(Spelling(f), f.help);
  entries.emplace_back("-h, --help", "print this help and exit");
  std::size_t widest = 0;
  for (const auto& [spelling, help] : entries) {
    // Longer spellings don't widen the column, or one of them would push all the help texts to the
    // right.
    if (spelling.size() <= kWidestSpelling) {
      widest = std::max(widest, spelling.size());
    }
  }
  const std::size_t column = 2 + widest + 2;
  std::string text = Usage() + "\n" + about_ + "\n";
  for (const auto& [spelling, help] : entries) {
    std::string prefix = "  " + spelling;
    // True just for spellings over kWidestSpelling: they take a line of their own, and the cleared
    // prefix is padded to blanks so that the help starts in the common column.
    if (prefix.size() + 2 > column) {
      text += prefix + "\n";
      prefix.clear();
    }
    prefix.resize(column, ' ');
    text += Wrap(prefix, Words(help), column);
  }
  return text;
}

std::optional<int> RefuseUnknownLabels(
    const Flags& flags, const std::vector<std::string>& wanted,
    const std::vector<std::string_view>& labels) {
  // Stops at the first unknown label. An empty wanted refuses nothing.
  for (const std::string& w : wanted) {
    const bool known =
        std::any_of(labels.begin(), labels.end(),
                    [&](std::string_view l) { return SameLabel(w, l); });
    if (!known) {
      std::string what =
          "no trace labelled \"" + w + "\" in this build; it has:";
      // Appending in two steps is needed because a string and a string_view have no common
      // operator+ here.
      for (const std::string_view l : labels) (what += ' ') += l;
      return flags.Refuse(what);
    }
  }
  return std::nullopt;
}

}  // namespace replay::tooling
