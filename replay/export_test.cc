#include "replay/export.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <string_view>
#include <vector>

#include "failure/failure.h"
#include "replay/platform.h"
#include "replay/testing/child_process.h"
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

// The export's calls on a fake platform; in a child, since it registers
// streams.
std::string ExportLog(const std::vector<std::string_view>& texts) {
  return testing::RunInChild([&](int report) {
           FakePlatform platform;
           ScopedPlatform bound(platform);
           ChunkBuffer<> buffer;
           for (std::string_view text : texts) {
             buffer.ApplyPatch(buffer.cursor(), 0, text);
           }
           ExportDocument(buffer, "Doc");
           std::string log;
           for (const std::string& call : platform.log()) log += call + "\n";
           log += "document: " +
                  std::to_string(platform.Descriptor(100).bytes.size());
           [[maybe_unused]] ssize_t n = write(report, log.data(), log.size());
         })
      .report;
}

TEST(ExportDocumentTest, ShortDocumentsAreWrittenByCloseOutLongOnesByOutput) {
  const std::string block(4000, 'b');
  const std::string tail(96, 't');
  const std::string opening =
      "open out/Doc.txt\nisatty 100\nfstat 100\nlseek 100\n";
  // Empty: the file is created and left empty.
  EXPECT_EQ(ExportLog({}), opening + "close 100\ndocument: 0");
  // 4095 bytes stay in the buffer until closeOut.
  EXPECT_EQ(ExportLog({block, std::string_view(tail).substr(1)}),
            opening + "write 100 4095\nclose 100\ndocument: 4095");
  // 4096 bytes go out with the output call itself.
  EXPECT_EQ(ExportLog({block, tail}),
            opening + "write 100 4096\nclose 100\ndocument: 4096");
}

}  // namespace
}  // namespace replay
