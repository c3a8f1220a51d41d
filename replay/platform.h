// The system calls of the output streams and the clock, behind one small
// interface. Programs use the real calls; tests bind a fault injector in
// their place. Only stream creation, writes, closes and clock readings go
// through it: the replay loop makes no system call at all.
//
// Every call follows its POSIX namesake: the same arguments and results, -1
// (or null) with errno set on failure.
#ifndef REPLAY_REPLAY_PLATFORM_H_
#define REPLAY_REPLAY_PLATFORM_H_

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>

#include <cstddef>

namespace replay {

class Platform {
 public:
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t Write(int fd, const void* data, std::size_t size) = 0;
  virtual int Close(int fd) = 0;
  // 1 for a terminal; 0 otherwise.
  virtual int IsTerminal(int fd) = 0;
  virtual int FileStatus(int fd, struct stat* status) = 0;
  virtual off_t Seek(int fd, off_t offset, int whence) = 0;
  virtual int TimeOfDay(timeval* now) = 0;

 protected:
  ~Platform() = default;
};

// The platform every call goes to: the real system unless a test has bound
// another one.
Platform& CurrentPlatform();

// Binds `platform` for the lifetime of this object, then restores the one
// bound before. For tests.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& platform);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

}  // namespace replay

#endif  // REPLAY_REPLAY_PLATFORM_H_
