// Unbuffered writes to a descriptor, with failures reported as Io failures
// that name the stream and the operation.
#ifndef REPLAY_REPLAY_RAW_OUTPUT_H_
#define REPLAY_REPLAY_RAW_OUTPUT_H_

#include <string_view>

namespace replay {

class Failure;

// The SysErr failure for a system error number, with the platform's text.
Failure SystemError(int errorNumber);

// Writes all of `bytes` to `fd`, continuing short writes and repeating
// interrupted ones. A failure is raised as Io(operation, name, cause).
void WriteAll(int fd, std::string_view bytes, std::string_view operation,
              std::string_view name);

// Opens `path` write-only, created 0666 less the umask or truncated. Raises
// Io("openOut", path, cause).
int OpenForWriting(std::string_view path);

// Closes `fd`, repeating an interrupted close. Raises Io("closeOut", ...).
void CloseWritten(int fd, std::string_view name);

}  // namespace replay

#endif  // REPLAY_REPLAY_RAW_OUTPUT_H_
