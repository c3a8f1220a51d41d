/*
 * Builds the failures that carry data, copies them and renders them as messages. Each factory
 * starts from a bare kind and fills in just the fields of that kind, which FailureMessage later
 * reads back. An Io failure keeps its cause on the heap, so copying and rendering both recurse
 * down the chain until a failure without a cause.
 */
#include "failure/failure.h"

#include <utility>

#include "failure/system_error.h"

namespace replay {

Failure Failure::Fail(std::string_view text) {
  Failure f(Kind::kFail);
  f.text_ = text;
  return f;
}

Failure Failure::SysErr(std::string_view text, std::int32_t errorNumber) {
  Failure f(Kind::kSysErr);
  f.text_ = text;
  f.errorNumber_ = errorNumber;
  return f;
}

Failure Failure::Io(std::string_view operation, std::string_view name,
                    Failure cause) {
  Failure f(Kind::kIo);
  f.operation_ = operation;
  f.name_ = name;
  f.cause_ = std::make_unique<Failure>(std::move(cause));
  return f;
}

// A unique_ptr cannot be copied, so the cause is cloned, which clones its own cause in turn. A
// field added to the class must be added here too.
Failure::Failure(const Failure& other)
    : kind_(other.kind_),
      errorNumber_(other.errorNumber_),
      text_(other.text_),
      operation_(other.operation_),
      name_(other.name_),
      cause_(other.cause_ ? std::make_unique<Failure>(*other.cause_)
                          : nullptr) {}

Failure& Failure::operator=(const Failure& other) {
  // The copy is finished before the move replaces anything, so an allocation that throws leaves
  // this failure as it was.
  if (this != &other) *this = Failure(other);
  return *this;
}

std::string_view KindName(Failure::Kind kind) {
  switch (kind) {
    case Failure::Kind::kOverflow:
      return "Overflow";
    case Failure::Kind::kSubscript:
      return "Subscript";
    case Failure::Kind::kSize:
      return "Size";
    case Failure::Kind::kClosedStream:
      return "ClosedStream";
    case Failure::Kind::kFail:
      return "Fail";
    case Failure::Kind::kSysErr:
      return "SysErr";
    case Failure::Kind::kIo:
      return "Io";
  }
  // Reached only by a value that is none of the enumerators.
  return "Failure";
}

std::string FailureMessage(const Failure& failure) {
  std::string message(KindName(failure.kind()));
  switch (failure.kind()) {
    case Failure::Kind::kFail:
      message += ": ";
      message += failure.text();
      break;
    case Failure::Kind::kSysErr:
      message += ": ";
      message += failure.text();
      message += " [";
      message += ErrnoName(failure.errorNumber());
      message += "]";
      break;
    case Failure::Kind::kIo:
      message += ": ";
      message += failure.operation();
      message += " \"";
      message += failure.name();
      message += "\" failed with ";
      // Needs a cause: Io sets one, but a moved-from Io failure keeps its kind and loses it.
      message += FailureMessage(*failure.cause());
      break;
    default:
      break;
  }
  return message;
}

void RaiseOverflow() { throw Failure::Overflow(); }
void RaiseSubscript() { throw Failure::Subscript(); }
void RaiseSize() { throw Failure::Size(); }
void RaiseFail(std::string_view text) { throw Failure::Fail(text); }

}  // namespace replay
