// Buffered output over a file descriptor: the report line on standard output
// and the document in its file both go through a TextOutStream.
//
// A stream holds up to 4095 bytes. A text that would bring the buffer to 4096
// bytes or more is written at once, after the bytes held before it, without
// being copied into the buffer; on a terminal (Line mode) so is any text that
// holds a line feed. Writes repeat on EINTR and continue after a short write;
// a write that accepts nothing fails with "partial write".
//
// Every stream is entered in a process-wide registry when it is made and
// leaves it at closeOut. The registry keeps each stream alive while it is
// in there, so a stream whose owner gave up on it after a failure is still
// written out by FlushAllAtExit when the process ends.
//
// Failures of the four operations are raised as Io failures naming the
// stream and the operation, with the failure that stopped it as the cause.
#ifndef REPLAY_REPLAY_TEXT_OUT_STREAM_H_
#define REPLAY_REPLAY_TEXT_OUT_STREAM_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace replay {

enum class BufferMode {
  kLine,   // the descriptor was a terminal when the stream was made
  kBlock,  // anything else
};

class TextOutStream {
 public:
  static constexpr std::int32_t kTextBufferBytes = 4096;

  // A new active stream over `descriptor`, entered in the registry. Raises
  // the system error when the descriptor's status (or, for a regular file,
  // its offset) cannot be read, which is how a closed descriptor shows.
  static std::shared_ptr<TextOutStream> FromDescriptor(int descriptor,
                                                       std::string_view name,
                                                       bool closeAtExit);

  TextOutStream(const TextOutStream&) = delete;
  TextOutStream& operator=(const TextOutStream&) = delete;
  ~TextOutStream() = default;

  const std::string& name() const { return name_; }
  int descriptor() const { return descriptor_; }
  BufferMode mode() const { return mode_; }
  // Bytes accepted and not yet written.
  std::int32_t fill() const { return fill_; }
  bool closed() const { return closed_; }

 private:
  struct Key {};

 public:
  // Use FromDescriptor or openOut.
  TextOutStream(Key, int descriptor, std::string_view name, BufferMode mode,
                bool closeAtExit);

 private:
  friend void output(TextOutStream& stream, std::string_view text);
  friend void flushOut(TextOutStream& stream);
  friend void closeOut(TextOutStream& stream);
  friend void FlushAllAtExit();

  // Empties the buffer and writes what it held. Raises the bare failure.
  void WriteHeld();
  // Closes the descriptor, repeating an interrupted close.
  void CloseDescriptor() const;

  std::string name_;
  int descriptor_;
  BufferMode mode_;
  bool closeAtExit_;
  bool closed_ = false;
  std::int32_t fill_ = 0;
  std::array<char, kTextBufferBytes> buffer_;
};

// Opens `path` write-only, creating it with mode 0666 less the umask or
// truncating it, and returns a new stream named by the path that
// FlushAllAtExit will close. An interrupted open is not repeated. When a
// query of the new descriptor fails, the descriptor is closed again.
std::shared_ptr<TextOutStream> openOut(std::string_view path);

// Accepts the whole of `text`: buffers it or writes it.
void output(TextOutStream& stream, std::string_view text);

// Writes out what the buffer holds. Does nothing on a closed stream.
void flushOut(TextOutStream& stream);

// Takes the stream out of the registry, writes out the buffer, closes the
// descriptor and marks the stream closed. On a closed stream only the first
// step is done.
void closeOut(TextOutStream& stream);

// The at-exit step: writes out every stream still in the registry, newest
// first, and closes those made by openOut. The first failure ends the visit
// and is raised as it is.
void FlushAllAtExit();

// The write loop: writes all of `bytes` to `descriptor`, repeating a write
// interrupted by a signal and continuing a short one. Raises the system
// error, or Fail "partial write" when a write accepts nothing.
void WriteFully(int descriptor, std::string_view bytes);

}  // namespace replay

#endif  // REPLAY_REPLAY_TEXT_OUT_STREAM_H_
