// Runs a piece of a test in a child process: for code that ends the process
// or changes process-wide state (the failure phase, the stream registry,
// the clock's last reading).
#ifndef REPLAY_REPLAY_TESTING_CHILD_PROCESS_H_
#define REPLAY_REPLAY_TESTING_CHILD_PROCESS_H_

#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace replay::testing

#endif  // REPLAY_REPLAY_TESTING_CHILD_PROCESS_H_
