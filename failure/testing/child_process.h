// Runs a piece of a test in a child process: for code that ends the process
// or changes process-wide state (the failure phase, the stream registry,
// the clock's last reading, the memory left to allocate).
#ifndef REPLAY_FAILURE_TESTING_CHILD_PROCESS_H_
#define REPLAY_FAILURE_TESTING_CHILD_PROCESS_H_

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace replay::testing {

struct ChildOutcome {
  int status = -1;     // exit status, or -1 if a signal ended the child
  std::string error;   // all the child wrote to standard error
  std::string report;  // all it wrote to the descriptor handed to the body
};

inline std::string ReadToEnd(int fd) {
  std::string bytes;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, n);
  close(fd);
  return bytes;
}

// Forks; the child has standard error on a pipe and runs `body` with the
// write end of a second pipe. A body that returns exits with status 0.
inline ChildOutcome RunInChild(const std::function<void(int)>& body) {
  int error[2];
  int report[2];
  if (pipe(error) != 0 || pipe(report) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    dup2(error[1], 2);
    close(error[0]);
    close(error[1]);
    close(report[0]);
    body(report[1]);
    _exit(0);
  }
  close(error[1]);
  close(report[1]);
  ChildOutcome outcome;
  outcome.error = ReadToEnd(error[0]);
  outcome.report = ReadToEnd(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Leaves the process no memory to allocate: caps its address space at what
// it has mapped now and takes every block malloc can still hand out. For a
// child only: nothing is ever given back.
inline void ExhaustMemory() {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::abort();
  std::fclose(statm);
  const auto mapped = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE);
  const rlimit limit{mapped, mapped};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::abort();
  for (std::size_t size = std::size_t{1} << 20; size > 0; size /= 16) {
    while (std::malloc(size) != nullptr) {
    }
  }
}

}  // namespace replay::testing

#endif  // REPLAY_FAILURE_TESTING_CHILD_PROCESS_H_
