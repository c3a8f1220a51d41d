#include "failure/system_error.h"

#include <cstring>

namespace replay {

std::string_view ErrnoName(std::int32_t number) {
  for (const ErrnoNameRow& row : kErrnoNames) {
    if (row.number == number) return row.name;
  }
  return "<UNKNOWN>";
}

std::string_view SystemErrorText(std::int32_t number) {
  // glibc's table of messages: the text strerror gives in the C locale,
  // without strerror's shared buffer, and null where the number has none
  // (where strerror would make up "Unknown error <number>").
  const char* text = strerrordesc_np(number);
  return text != nullptr ? std::string_view(text) : "Unknown error";
}

Failure SystemError(std::int32_t number) {
  return Failure::SysErr(SystemErrorText(number), number);
}

}  // namespace replay
