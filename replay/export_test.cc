#include "replay/export.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure.h"
#include "failure/testing/child_process.h"
#include "replay/platform.h"
#include "replay/testing/fake_platform.h"
#include "replay/text_out_stream.h"

namespace replay {
namespace {

using testing::FakePlatform;

TEST(DocumentFileNameTest, OutLabelTxt) {
  EXPECT_EQ(DocumentFileName("Automerge"), "out/Automerge.txt");
  EXPECT_EQ(DocumentFileName("Tesk"), "out/Tesk.txt");
}

TEST(JoinChunksTest, OnePieceIsUsedAsItIs) {
  const std::string_view only = "only piece";
  const std::vector<std::string_view> one = {only};
  EXPECT_EQ(JoinChunks(one).bytes().data(), only.data());
  EXPECT_EQ(JoinChunks({}).bytes(), "");
  const std::vector<std::string_view> three = {"ab", "", "cde"};
  const JoinedBytes joined = JoinChunks(three);
  EXPECT_EQ(joined.bytes(), "abcde");
  EXPECT_NE(joined.bytes().data(), three[0].data());
}

TEST(JoinChunksTest, MoreThanTwoToThe31MinusOneBytesIsSize) {
  // Address space only: the lengths are summed before a byte is read.
  constexpr std::size_t kHalf = std::size_t{1} << 30;
  void* region = mmap(nullptr, kHalf, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  const std::string_view half(static_cast<const char*>(region), kHalf);
  const std::vector<std::string_view> pieces = {half, half};
  try {
    JoinChunks(pieces);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), Failure::Kind::kSize);
  }
  munmap(region, kHalf);
}

// The export of a document made of `texts` on a fake platform whose
// write calls meet `writeFaults`: its calls, the size of the file, and the
// message of the failure it raised, if any. In a child, since it registers
// streams.
std::string ExportLog(
    const std::vector<std::string_view>& texts,
    const std::vector<FakePlatform::Fault>& writeFaults = {}) {
  return testing::RunInChild([&](int report) {
           FakePlatform platform;
           platform.Inject(FakePlatform::Call::kWrite, writeFaults);
           ScopedPlatform bound(platform);
           ChunkBuffer<> buffer;
           for (std::string_view text : texts) {
             buffer.ApplyPatch(buffer.cursor(), 0, text);
           }
           std::string log;
           try {
             ExportDocument(buffer, "Doc");
           } catch (const Failure& failure) {
             log = "failure: " + FailureMessage(failure) + "\n";
           }
           for (const std::string& call : platform.log()) log += call + "\n";
           log += "document: " +
                  std::to_string(platform.Descriptor(100).bytes.size());
           [[maybe_unused]] ssize_t n = write(report, log.data(), log.size());
         })
      .report;
}

// The stream holds up to 4095 bytes: a document of that size is written by
// closeOut, through its flushOut, and one of 4096 bytes by the output call
// itself. A write that fails shows which of the two wrote it.
TEST(ExportDocumentTest, ShortDocumentsAreWrittenByCloseOutLongOnesByOutput) {
  const std::string block(4000, 'b');
  const std::string tail(96, 't');
  const std::vector<std::string_view> short4095 = {
      block, std::string_view(tail).substr(1)};
  const std::vector<std::string_view> long4096 = {block, tail};
  const std::string opening =
      "open out/Doc.txt\nisatty 100\nfstat 100\nlseek 100\n";
  const std::string noSpace = "SysErr: No space left on device [nospc]";
  const auto fails = std::vector{FakePlatform::Fault::Error(ENOSPC)};
  // Empty: the file is created and left empty.
  EXPECT_EQ(ExportLog({}), opening + "close 100\ndocument: 0");
  EXPECT_EQ(ExportLog(short4095),
            opening + "write 100 4095\nclose 100\ndocument: 4095");
  EXPECT_EQ(ExportLog(long4096),
            opening + "write 100 4096\nclose 100\ndocument: 4096");
  // closeOut fails in its flushOut, before the descriptor is closed.
  EXPECT_EQ(ExportLog(short4095, fails),
            "failure: Io: closeOut \"out/Doc.txt\" failed with Io: flushOut "
            "\"out/Doc.txt\" failed with " +
                noSpace + "\n" + opening + "write 100 4095\ndocument: 0");
  // output fails, and closeOut is never reached.
  EXPECT_EQ(ExportLog(long4096, fails),
            "failure: Io: output \"out/Doc.txt\" failed with " + noSpace +
                "\n" + opening + "write 100 4096\ndocument: 0");
}

}  // namespace
}  // namespace replay
