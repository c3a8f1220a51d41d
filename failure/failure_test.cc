/*
 * Pins the exact wording of failure messages, the deep copy of causes, and the table and texts
 * behind system errors. The table tests go through kErrnoNames row by row and hold it against the
 * C library's own names and messages, so a wrong number or a misspelled name shows up. Lookups
 * outside the table must give the fixed fallback strings.
 */
#include "failure/failure.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "failure/system_error.h"

namespace replay {
namespace {

TEST(FailureMessageTest, EachKind) {
  struct Case {
    Failure failure;
    const char* message;
  };
  const Case cases[] = {
      {Failure::Overflow(), "Overflow"},
      {Failure::Subscript(), "Subscript"},
      {Failure::Size(), "Size"},
      {Failure::ClosedStream(), "ClosedStream"},
      {Failure::Fail("Sequence.length"), "Fail: Sequence.length"},
      {Failure::SysErr("Is a directory", EISDIR),
       "SysErr: Is a directory [isdir]"},
      {Failure::SysErr("Odd", 4242), "SysErr: Odd [<UNKNOWN>]"},
      {Failure::Io("openOut", "out/Automerge.txt", SystemError(ENOENT)),
       "Io: openOut \"out/Automerge.txt\" failed with SysErr: No such file or "
       "directory [noent]"},
      {Failure::Io("closeOut", "out/a.txt",
                   Failure::Io("flushOut", "out/a.txt", SystemError(ENOSPC))),
       "Io: closeOut \"out/a.txt\" failed with Io: flushOut \"out/a.txt\" "
       "failed with SysErr: No space left on device [nospc]"},
      {Failure::Io("output", "<stdout>", Failure::Fail("partial write")),
       "Io: output \"<stdout>\" failed with Fail: partial write"},
  };
  // Covers the three message shapes: the bare kind, kind with text, and Io with its cause
  // appended. The closeOut case nests two Io failures, so the recursion runs twice before it ends
  // in a SysErr.
  for (const Case& c : cases) EXPECT_EQ(FailureMessage(c.failure), c.message);
}

TEST(FailureMessageTest, AnIoFailureOwnsItsCause) {
  auto original = std::make_unique<Failure>(Failure::Io(
      "closeOut", "p", Failure::Io("flushOut", "p", SystemError(EIO))));
  const Failure copy = *original;
  const std::string expected = FailureMessage(*original);
  // Destroying the original first means a copy that merely shared its causes would now be reading
  // freed memory.
  original.reset();
  EXPECT_EQ(FailureMessage(copy), expected);
  ASSERT_NE(copy.cause(), nullptr);
  // Stops the test here on a null cause, before the next line dereferences it.
  ASSERT_NE(copy.cause()->cause(), nullptr);
  EXPECT_EQ(copy.cause()->cause()->errorNumber(), EIO);
}

TEST(ErrnoNameTest, FirstRowWins) {
  // EAGAIN and EWOULDBLOCK are one number on Linux, so both find the earlier row; the same goes
  // for 95, which is both ENOTSUP and EOPNOTSUPP.
  EXPECT_EQ(ErrnoName(EAGAIN), "again");
  EXPECT_EQ(ErrnoName(EWOULDBLOCK), "again");
  EXPECT_EQ(ErrnoName(95), "notsup");
  EXPECT_EQ(ErrnoName(EOPNOTSUPP), "notsup");
  EXPECT_EQ(ErrnoName(E2BIG), "toobig");
  EXPECT_EQ(ErrnoName(13), "acces");
  EXPECT_EQ(ErrnoName(0), "<UNKNOWN>");
  EXPECT_EQ(ErrnoName(-1), "<UNKNOWN>");
  EXPECT_EQ(ErrnoName(EDEADLOCK), "deadlk");
  // A real error number outside the table.
  EXPECT_EQ(ErrnoName(ECHRNG), "<UNKNOWN>");
}

// Each row's number is the platform's value of the constant it names,
// checked against the C library's own names for the numbers.
TEST(ErrnoNameTest, EveryRowNamesItsConstant) {
  std::set<std::string_view> names;
  for (const ErrnoNameRow& row : kErrnoNames) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(names.insert(row.name).second) << "listed twice";
    const char* constant = strerrorname_np(row.number);
    // Must be fatal, since the loop below reads from constant + 1, the name without its leading E.
    ASSERT_NE(constant, nullptr);
    std::string expected;
    for (const char* c = constant + 1; *c != '\0'; ++c) {
      expected +=
          static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    // E2BIG's row is spelled out; a number that two constants share is
    // named by the C library after one of them.
    if (expected == "2big") expected = "toobig";
    const std::set<std::string> shared[] = {{"again", "wouldblock"},
                                            {"notsup", "opnotsupp"}};
    // Takes the row's spelling only when both names belong to the same pair: if the library says
    // "again" for the row "wouldblock", expected becomes "wouldblock", while any other mismatch
    // still fails.
    for (const auto& pair : shared) {
      if (pair.count(expected) != 0 && pair.count(std::string(row.name)) != 0) {
        expected = row.name;
      }
    }
    EXPECT_EQ(row.name, expected);
  }
  // Together with the insert check above, this proves 79 distinct names; adding a row means
  // changing the count.
  EXPECT_EQ(names.size(), 79u);
  EXPECT_EQ(kErrnoNames.front().name, "acces");
  EXPECT_EQ(kErrnoNames.back().name, "xdev");
}

TEST(SystemErrorTest, ThePlatformsText) {
  for (const ErrnoNameRow& row : kErrnoNames) {
    // Holds in the C locale, in which a program starts; in another one strerror may translate its
    // text.
    EXPECT_EQ(SystemErrorText(row.number), std::strerror(row.number))
        << row.name;
  }
  // Neither number has a message, so the text carries no number, unlike strerror's.
  EXPECT_EQ(SystemErrorText(4095), "Unknown error");
  EXPECT_EQ(SystemErrorText(-5), "Unknown error");
  const Failure failure = SystemError(ENOSPC);
  EXPECT_EQ(failure.kind(), Failure::Kind::kSysErr);
  EXPECT_EQ(failure.errorNumber(), ENOSPC);
  EXPECT_EQ(failure.text(), "No space left on device");
}

}  // namespace
}  // namespace replay
