// JSON lines, the output of the tool programs: a value is built as an
// nlohmann::ordered_json, whose objects keep their keys in the order they
// were added, and JsonLine prints it on one line in the tools' format, with
// ", " between items and ": " after a key:
//
//   {"label": "Svelte", "patches": 19749, "final": {"chunks": 31}}
//
// Numbers, true, false and null are printed as nlohmann::json prints them;
// strings as JsonString quotes them.
#ifndef REPLAY_TOOLING_JSON_LINE_H_
#define REPLAY_TOOLING_JSON_LINE_H_

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace replay::tooling {

using Json = nlohmann::ordered_json;

// s as a JSON string literal, quotes included: '"', '\\' and the control
// characters (0x7f among them) escaped, bytes from 0x80 on passed through
// unchanged, so that a label is printed as the bytes it is.
std::string JsonString(std::string_view s);

// value on one line, no line feed.
std::string JsonLine(const Json& value);

// x rounded to `digits` significant decimal digits, as printf's %g would
// print it, so that a time is written no longer than it is measured.
double SignificantDigits(double x, int digits);

}  // namespace replay::tooling

#endif  // REPLAY_TOOLING_JSON_LINE_H_
