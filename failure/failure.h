// Failure is the one error value of the system. It is thrown as an exception
// and travels, uncaught, to the top of the program; only the output streams
// catch one on the way, to wrap it in an Io failure that names the stream and
// the operation.
//
// An Io failure owns its cause. The raise helpers below are out of line and
// marked cold so that the checks on the hot paths cost one predictable branch.
#ifndef REPLAY_FAILURE_FAILURE_H_
#define REPLAY_FAILURE_FAILURE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace replay {

class Failure {
 public:
  enum class Kind {
    kOverflow,      // a 32-bit signed sum or difference out of range
    kSubscript,     // a chunk slice outside its chunk
    kSize,          // a byte string longer than 2^31 - 1 bytes
    kClosedStream,  // output on a closed stream
    kFail,          // text
    kSysErr,        // text and error number
    kIo,            // operation, stream name and cause
  };

  static Failure Overflow() { return Failure(Kind::kOverflow); }
  static Failure Subscript() { return Failure(Kind::kSubscript); }
  static Failure Size() { return Failure(Kind::kSize); }
  static Failure ClosedStream() { return Failure(Kind::kClosedStream); }
  static Failure Fail(std::string_view text);
  static Failure SysErr(std::string_view text, std::int32_t errorNumber);
  static Failure Io(std::string_view operation, std::string_view name,
                    Failure cause);

  Failure(const Failure& other);
  Failure& operator=(const Failure& other);
  Failure(Failure&&) noexcept = default;
  Failure& operator=(Failure&&) noexcept = default;
  ~Failure() = default;

  Kind kind() const { return kind_; }
  // The text of Fail and SysErr.
  const std::string& text() const { return text_; }
  // The error number of SysErr.
  std::int32_t errorNumber() const { return errorNumber_; }
  // The operation and stream name of Io.
  const std::string& operation() const { return operation_; }
  const std::string& name() const { return name_; }
  // The cause of Io, or null.
  const Failure* cause() const { return cause_.get(); }

 private:
  explicit Failure(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::int32_t errorNumber_ = 0;
  std::string text_;
  std::string operation_;
  std::string name_;
  std::unique_ptr<Failure> cause_;
};

// The name of a kind as it appears in reports: "Overflow", "Io", ...
std::string_view KindName(Failure::Kind kind);

// The one-line message of a failure, without a line feed.
std::string FailureMessage(const Failure& failure);

[[noreturn, gnu::cold, gnu::noinline]] void RaiseOverflow();
[[noreturn, gnu::cold, gnu::noinline]] void RaiseSubscript();
[[noreturn, gnu::cold, gnu::noinline]] void RaiseSize();
[[noreturn, gnu::cold, gnu::noinline]] void RaiseFail(std::string_view text);

}  // namespace replay

#endif  // REPLAY_FAILURE_FAILURE_H_
