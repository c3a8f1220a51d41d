#include "replay/text_out_stream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "failure/failure.h"
#include "failure/system_error.h"
#include "replay/platform.h"

namespace replay {
namespace {

// The streams not yet closed, oldest first.
std::vector<std::shared_ptr<TextOutStream>>& Registry() {
  static auto* registry = new std::vector<std::shared_ptr<TextOutStream>>();
  return *registry;
}

[[noreturn]] void RaiseSystemError() { throw SystemError(errno); }

// Runs `step`, raising any failure it raises as the cause of an Io failure
// of `operation` on `stream`.
template <typename Step>
void AsOperation(std::string_view operation, const TextOutStream& stream,
                 Step&& step) {
  try {
    step();
  } catch (Failure& cause) {
    throw Failure::Io(operation, stream.name(), std::move(cause));
  }
}

}  // namespace

void WriteFully(int descriptor, std::string_view bytes) {
  Platform& platform = CurrentPlatform();
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = platform.Write(descriptor, bytes.data() + written,
                                     bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError();
    }
    if (n == 0) throw Failure::Fail("partial write");
    written += static_cast<std::size_t>(n);
  }
}

TextOutStream::TextOutStream(Key, int descriptor, std::string_view name,
                             BufferMode mode, bool closeAtExit)
    : name_(name),
      descriptor_(descriptor),
      mode_(mode),
      closeAtExit_(closeAtExit) {}

std::shared_ptr<TextOutStream> TextOutStream::FromDescriptor(
    int descriptor, std::string_view name, bool closeAtExit) {
  Platform& platform = CurrentPlatform();
  const BufferMode mode = platform.IsTerminal(descriptor) == 1
                              ? BufferMode::kLine
                              : BufferMode::kBlock;
  struct stat status {};
  if (platform.FileStatus(descriptor, &status) != 0) RaiseSystemError();
  // A regular file must also tell its offset.
  if (S_ISREG(status.st_mode) && platform.Seek(descriptor, 0, SEEK_CUR) < 0) {
    RaiseSystemError();
  }
  auto stream = std::make_shared<TextOutStream>(Key{}, descriptor, name, mode,
                                                closeAtExit);
  Registry().push_back(stream);
  return stream;
}

std::shared_ptr<TextOutStream> openOut(std::string_view path) {
  const std::string terminated(path);
  const int descriptor = CurrentPlatform().Open(
      terminated.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (descriptor < 0) {
    throw Failure::Io("openOut", path, SystemError(errno));
  }
  try {
    return TextOutStream::FromDescriptor(descriptor, path, true);
  } catch (Failure& cause) {
    // No stream owns the descriptor, so it is closed here. The query's
    // failure is the one reported; a failure of this close is not.
    CurrentPlatform().Close(descriptor);
    throw Failure::Io("openOut", path, std::move(cause));
  }
}

void TextOutStream::WriteHeld() {
  const std::int32_t held = fill_;
  fill_ = 0;
  WriteFully(descriptor_, std::string_view(buffer_.data(), held));
}

void TextOutStream::CloseDescriptor() const {
  Platform& platform = CurrentPlatform();
  while (platform.Close(descriptor_) != 0) {
    if (errno != EINTR) RaiseSystemError();
  }
}

void output(TextOutStream& stream, std::string_view text) {
  if (stream.closed_) {
    throw Failure::Io("output", stream.name(), Failure::ClosedStream());
  }
  const auto fill = static_cast<std::size_t>(stream.fill_);
  const bool writeNow =
      fill + text.size() >= std::size_t{TextOutStream::kTextBufferBytes} ||
      (stream.mode_ == BufferMode::kLine &&
       text.find('\n') != std::string_view::npos);
  if (!writeNow) {
    std::memcpy(stream.buffer_.data() + fill, text.data(), text.size());
    stream.fill_ += static_cast<std::int32_t>(text.size());
    return;
  }
  AsOperation("output", stream, [&] {
    stream.WriteHeld();
    WriteFully(stream.descriptor_, text);
  });
}

void flushOut(TextOutStream& stream) {
  if (stream.closed_) return;
  AsOperation("flushOut", stream, [&] { stream.WriteHeld(); });
}

void closeOut(TextOutStream& stream) {
  std::vector<std::shared_ptr<TextOutStream>>& registry = Registry();
  // The stream lives on at least until this call ends, even if the registry
  // held its last owner.
  std::shared_ptr<TextOutStream> keepAlive;
  const auto entry = std::find_if(
      registry.begin(), registry.end(),
      [&](const auto& registered) { return registered.get() == &stream; });
  if (entry != registry.end()) {
    keepAlive = std::move(*entry);
    registry.erase(entry);
  }
  if (stream.closed_) return;
  AsOperation("closeOut", stream, [&] {
    // A Block stream writes out through flushOut, whose Io failure becomes
    // the cause; a Line stream writes directly.
    if (stream.mode_ == BufferMode::kBlock) {
      flushOut(stream);
    } else {
      stream.WriteHeld();
    }
    stream.CloseDescriptor();
  });
  stream.closed_ = true;
}

void FlushAllAtExit() {
  const std::vector<std::shared_ptr<TextOutStream>>& registry = Registry();
  // Newest first.
  for (std::size_t i = registry.size(); i-- > 0;) {
    TextOutStream& stream = *registry[i];
    if (stream.closed_) continue;
    stream.WriteHeld();
    if (stream.closeAtExit_) {
      stream.CloseDescriptor();
      stream.closed_ = true;
    }
  }
}

}  // namespace replay
