/*
 * Forwards platform calls to the matching system functions and keeps one process-wide pointer that
 * decides which platform callers get.
 */
#include "replay/platform.h"

#include <fcntl.h>
#include <unistd.h>

namespace replay {
namespace {

class SystemPlatform final : public Platform {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    return ::open(path, flags, mode);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    return ::write(fd, data, size);
  }
  int Close(int fd) override { return ::close(fd); }
  int IsTerminal(int fd) override { return ::isatty(fd); }
  int FileStatus(int fd, struct stat* status) override {
    return ::fstat(fd, status);
  }
  off_t Seek(int fd, off_t offset, int whence) override {
    return ::lseek(fd, offset, whence);
  }
  int TimeOfDay(timeval* now) override { return ::gettimeofday(now, nullptr); }
};

SystemPlatform systemPlatform;
// Initialised with a constant address, so it is set before any dynamic initialiser runs.
Platform* current = &systemPlatform;

}  // namespace

Platform& CurrentPlatform() { return *current; }

// Saves the old binding before replacing it, so nested bindings must end in reverse order;
// `platform` must outlive this object, since just its address is kept.
ScopedPlatform::ScopedPlatform(Platform& platform) : previous_(current) {
  current = &platform;
}

ScopedPlatform::~ScopedPlatform() { current = previous_; }

}  // namespace replay
