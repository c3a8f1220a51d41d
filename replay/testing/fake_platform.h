// A Platform for tests: descriptors are records in memory, the clock is a
// field, and any call can be made to fail, to accept only part of a write,
// or to throw something that is not a Failure.
#ifndef REPLAY_REPLAY_TESTING_FAKE_PLATFORM_H_
#define REPLAY_REPLAY_TESTING_FAKE_PLATFORM_H_

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "replay/platform.h"

namespace replay::testing {

// Thrown by a call scripted with Fault::Throw(): stands for anything that
// escapes the system layer without being a Failure.
struct InjectedException {};

class FakePlatform final : public Platform {
 public:
  enum class Call {
    kOpen,
    kWrite,
    kClose,
    kIsTerminal,
    kFileStatus,
    kSeek,
    kTimeOfDay
  };

  // What one call does instead of succeeding.
  struct Fault {
    static Fault Error(int error) { return {error, 0, false, false}; }
    // A write that accepts only `bytes` bytes (0: accepts nothing).
    static Fault Accept(std::size_t bytes) { return {0, bytes, false, false}; }
    static Fault Throw() { return {0, 0, true, false}; }
    // The call succeeds: lets the faults after it hit later calls.
    static Fault Pass() { return {0, 0, false, true}; }

    int error;
    std::size_t accept;
    bool raise;
    bool pass;
  };

  struct File {
    std::string path;  // empty for a descriptor the test set up
    int flags = 0;
    mode_t mode = 0;
    bool terminal = false;
    mode_t type = S_IFREG;
    bool open = true;
    std::string bytes;                // everything written, in order
    std::vector<std::size_t> writes;  // the size of each accepted write
  };

  // The next calls of `call` meet these faults, one each, in order; calls
  // after them succeed.
  void Inject(Call call, const std::vector<Fault>& faults) {
    std::deque<Fault>& queue = faults_[call];
    queue.insert(queue.end(), faults.begin(), faults.end());
  }

  // A descriptor that exists before the test starts, such as 1.
  File& Descriptor(int fd) { return files_[fd]; }
  bool Has(int fd) const { return files_.count(fd) != 0; }

  // The files opened through Open that are not closed yet.
  int OpenFiles() const {
    return static_cast<int>(
        std::count_if(files_.begin(), files_.end(), [](const auto& entry) {
          return !entry.second.path.empty() && entry.second.open;
        }));
  }

  int Calls(Call call) const {
    auto it = calls_.find(call);
    return it == calls_.end() ? 0 : it->second;
  }

  // The descriptor of each accepted write, in order.
  const std::vector<int>& writeOrder() const { return writeOrder_; }

  // Every call made, as "write 1 25", "open out/a.txt", "time", ...
  const std::vector<std::string>& log() const { return log_; }

  // The time of day: the queued readings first, then `now`.
  std::deque<timeval> readings;
  timeval now{1'700'000'000, 0};

  int Open(const char* path, int flags, mode_t mode) override {
    log_.push_back(std::string("open ") + path);
    if (Faulted(Call::kOpen)) return -1;
    const int fd = nextDescriptor_++;
    File& file = files_[fd];
    file.path = path;
    file.flags = flags;
    file.mode = mode;
    return fd;
  }

  ssize_t Write(int fd, const void* data, std::size_t size) override {
    log_.push_back("write " + std::to_string(fd) + " " + std::to_string(size));
    std::size_t accepted = size;
    if (const Fault* fault = Next(Call::kWrite)) {
      if (fault->error != 0) return Fail(fault->error);
      accepted = std::min(size, fault->accept);
    }
    auto it = files_.find(fd);
    if (it == files_.end() || !it->second.open) return Fail(EBADF);
    it->second.bytes.append(static_cast<const char*>(data), accepted);
    it->second.writes.push_back(accepted);
    writeOrder_.push_back(fd);
    return static_cast<ssize_t>(accepted);
  }

  int Close(int fd) override {
    log_.push_back("close " + std::to_string(fd));
    if (Faulted(Call::kClose)) return -1;
    auto it = files_.find(fd);
    if (it == files_.end() || !it->second.open) return Fail(EBADF);
    it->second.open = false;
    return 0;
  }

  int IsTerminal(int fd) override {
    log_.push_back("isatty " + std::to_string(fd));
    if (Faulted(Call::kIsTerminal)) return 0;
    auto it = files_.find(fd);
    if (it == files_.end() || !it->second.open) {
      errno = EBADF;
      return 0;
    }
    if (!it->second.terminal) {
      errno = ENOTTY;
      return 0;
    }
    return 1;
  }

  int FileStatus(int fd, struct stat* status) override {
    log_.push_back("fstat " + std::to_string(fd));
    if (Faulted(Call::kFileStatus)) return -1;
    auto it = files_.find(fd);
    if (it == files_.end() || !it->second.open) return Fail(EBADF);
    *status = {};
    status->st_mode = it->second.type | 0644;
    return 0;
  }

  off_t Seek(int fd, off_t, int) override {
    log_.push_back("lseek " + std::to_string(fd));
    if (Faulted(Call::kSeek)) return -1;
    auto it = files_.find(fd);
    if (it == files_.end() || !it->second.open) return Fail(EBADF);
    return static_cast<off_t>(it->second.bytes.size());
  }

  int TimeOfDay(timeval* result) override {
    log_.push_back("time");
    if (Faulted(Call::kTimeOfDay)) return -1;
    if (readings.empty()) {
      *result = now;
    } else {
      *result = readings.front();
      readings.pop_front();
    }
    return 0;
  }

 private:
  static int Fail(int error) {
    errno = error;
    return -1;
  }

  // Counts the call and takes its next fault, if any. A Throw fault throws.
  const Fault* Next(Call call) {
    ++calls_[call];
    std::deque<Fault>& queue = faults_[call];
    if (queue.empty()) return nullptr;
    current_ = queue.front();
    queue.pop_front();
    if (current_.raise) throw InjectedException{};
    if (current_.pass) return nullptr;
    return &current_;
  }

  // For calls whose only fault is an error: sets errno and says so.
  bool Faulted(Call call) {
    const Fault* fault = Next(call);
    if (fault == nullptr) return false;
    errno = fault->error;
    return true;
  }

  std::map<Call, std::deque<Fault>> faults_;
  std::map<Call, int> calls_;
  std::map<int, File> files_;
  std::vector<int> writeOrder_;
  std::vector<std::string> log_;
  Fault current_{};
  int nextDescriptor_ = 100;
};

}  // namespace replay::testing

#endif  // REPLAY_REPLAY_TESTING_FAKE_PLATFORM_H_
