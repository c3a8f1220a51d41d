/*
 * Prints a JSON value as one line of text. JsonLine starts an empty string and Append walks the
 * value depth first, adding to that same string; keys and strings go through JsonString, other
 * scalars through the library's dump.
 */
#include "tooling/json_line.h"

#include <cstdio>
#include <cstdlib>

namespace replay::tooling {
namespace {

void Append(std::string& out, const Json& value) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ", ";
      first = false;
      out += JsonString(key);
      out += ": ";
      Append(out, item);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const Json& item : value) {
      if (!first) out += ", ";
      first = false;
      Append(out, item);
    }
    out += ']';
  } else if (value.is_string()) {
    out += JsonString(value.get_ref<const std::string&>());
  } else {
    out += value.dump();
  }
}

}  // namespace

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    // char may be signed, and a byte from 0x80 on would then be negative and pass the test for
    // control characters below.
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          out += escape;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string JsonLine(const Json& value) {
  std::string out;
  Append(out, value);
  return out;
}

double SignificantDigits(double x, int digits) {
  char text[64];
  // With 6 digits 1234567.8 becomes "1.23457e+06", which reads back as 1234570.
  std::snprintf(text, sizeof text, "%.*g", digits, x);
  return std::strtod(text, nullptr);
}

}  // namespace replay::tooling
