/*
 * Wraps POSIX open, write and close so that an error return becomes a raised Io failure whose
 * cause carries the errno text.
 */
#include "replay/raw_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "failure/failure.h"

namespace replay {
namespace {

[[noreturn]] void RaiseIo(std::string_view operation, std::string_view name,
                          Failure cause) {
  throw Failure::Io(operation, name, std::move(cause));
}

}  // namespace

Failure SystemError(int errorNumber) {
  char text[256];
  // The GNU strerror_r returns the message pointer, which may be a static string rather than
  // `text`, so its result is used.
  return Failure::SysErr(strerror_r(errorNumber, text, sizeof text),
                         errorNumber);
}

void WriteAll(int fd, std::string_view bytes, std::string_view operation,
              std::string_view name) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseIo(operation, name, SystemError(errno));
    }
    // A zero return would leave `written` unchanged and could repeat the loop without end.
    if (n == 0) RaiseIo(operation, name, Failure::Fail("partial write"));
    // If 4 of 10 bytes are taken, the next call starts at offset 4 and asks for 6.
    written += static_cast<std::size_t>(n);
  }
}

int OpenForWriting(std::string_view path) {
  // A string_view need not end in the null byte that open requires.
  const std::string terminated(path);
  const int fd = open(terminated.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) RaiseIo("openOut", path, SystemError(errno));
  return fd;
}

void CloseWritten(int fd, std::string_view name) {
  while (close(fd) != 0) {
    if (errno != EINTR) RaiseIo("closeOut", name, SystemError(errno));
  }
}

}  // namespace replay
