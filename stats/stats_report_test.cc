// The JSON and table formats of replay-stats, on figures made up so that
// every field has a value of its own: a figure shown under the wrong key or
// row shows up as a wrong number.
#include "stats/stats_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "buffer/buffer_observer.h"

namespace replay::stats {
namespace {

// Distinct values: final 11..19, during 21..24, insert rows 100..118, the
// insertion seeks 120 and 121, deletion rows 200..211, empty S 220, and
// deletion seeks 900 and 901, which are not shown.
TraceStats MadeUp(std::string label) {
  TraceStats s;
  s.label = std::move(label);
  s.patches = 7;
  s.documentBytes = 8;
  s.documentSha256 = "00ff";
  s.final = {11, 12, 13, 14, 15, 16, 17, 18, 19};
  s.during = {21, 22, 23, 24};
  for (std::size_t i = 0; i < kInsertCaseCount; ++i) {
    s.counts.inserts[i] = 100 + static_cast<std::int64_t>(i);
  }
  for (std::size_t i = 0; i < kDeleteCaseCount; ++i) {
    s.counts.deletes[i] = 200 + static_cast<std::int64_t>(i);
  }
  s.counts.seekMoved[static_cast<std::size_t>(Edit::kInsert)]
                    [static_cast<std::size_t>(Seek::kRight)] = 120;
  s.counts.seekMoved[static_cast<std::size_t>(Edit::kInsert)]
                    [static_cast<std::size_t>(Seek::kLeft)] = 121;
  s.counts.seekMoved[static_cast<std::size_t>(Edit::kDelete)]
                    [static_cast<std::size_t>(Seek::kRight)] = 900;
  s.counts.seekMoved[static_cast<std::size_t>(Edit::kDelete)]
                    [static_cast<std::size_t>(Seek::kLeft)] = 901;
  s.counts.emptySuffixesPushed = 220;
  s.memory = {301, 302, 303, 304, 305};
  return s;
}

TEST(FormatJsonTest, KeysInOrderWithTheirFigures) {
  EXPECT_EQ(
      FormatJson(MadeUp("Tab\there")),
      R"({"label": "Tab\there", "patches": 7, )"
      R"("document": {"bytes": 8, "sha256": "00ff"}, )"
      R"("final": {"chunks": 11, "left": 12, "right": 13, "cursor": 14, )"
      R"("largestChunk": 15, "smallestChunk": 16, "emptyChunks": 17, )"
      R"("chunksOver1024": 18, "mergeablePairs": 19}, )"
      R"("during": {"mostChunks": 21, "longestChunk": 22, )"
      R"("patchesWithEmptyChunk": 23, "mostEmptyChunks": 24}, )"
      R"("insert": {"A1": 100, "A2": 101, "A3": 102, "A4": 103, "A5": 104, )"
      R"("R-empty": 105, "R-end joined": 106, "R-end not joined": 107, )"
      R"("R1": 108, "R2": 109, "R3": 110, "R4": 111, "L-empty": 112, )"
      R"("L-start joined": 113, "L-start not joined": 114, "L1": 115, )"
      R"("L2": 116, "L3": 117, "L4": 118, "SeekRight moved": 120, )"
      R"("SeekLeft moved": 121}, )"
      R"("delete": {"R1": 200, "R2": 201, "R3": 202, "R4": 203, )"
      R"("R-empty": 204, "A": 205, "S": 206, "L1": 207, "L2": 208, )"
      R"("L3": 209, "L4": 210, "L-empty": 211, "empty S pushed": 220}, )"
      R"("memory": {"peakChunkBytes": 301, "peakBlocks": 302, )"
      R"("blocksAllocated": 303, "bytesCopied": 304, "slabBytes": 305}})");
}

// A build without libcrypto leaves the digest empty.
TEST(FormatJsonTest, EmptyDigestIsLeftOut) {
  TraceStats s = MadeUp("X");
  s.documentSha256.clear();
  const std::string json = FormatJson(s);
  EXPECT_NE(json.find(R"(, "document": {"bytes": 8}, "final": {)"),
            std::string::npos)
      << json;
  EXPECT_EQ(json.find("sha256"), std::string::npos) << json;
  EXPECT_NE(FormatTable(std::vector<TraceStats>{s})
                .find("SHA-256 of the final document\n"
                      "  X  not computed (built without libcrypto)\n"),
            std::string::npos);
}

std::vector<std::vector<std::string>> Words(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    lines.emplace_back();
    for (std::string w; words >> w;) lines.back().push_back(w);
  }
  return lines;
}

TEST(FormatTableTest, OneColumnPerTraceOneRowPerFigure) {
  TraceStats wide = MadeUp("Wide");
  wide.patches = 123456789012;  // wider than the label
  const std::vector<TraceStats> traces = {MadeUp("First"), wide};
  const std::string table = FormatTable(traces);
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.back(), '\n');
  const auto lines = Words(table);

  // Header, then for every section its heading (if titled) and one row per
  // figure, then the digests.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], (std::vector<std::string>{"First", "Wide"}));
  std::size_t at = 1;
  for (const ReportSection& section : ReportSections()) {
    if (!section.title.empty()) {
      ASSERT_LT(at, lines.size());
      EXPECT_EQ(lines[at++], Words(section.title)[0]);
    }
    for (const ReportFigure& f : section.figures) {
      ASSERT_LT(at, lines.size());
      std::vector<std::string> want = Words(f.title)[0];
      want.push_back(std::to_string(f.value(traces[0])));
      want.push_back(std::to_string(f.value(traces[1])));
      EXPECT_EQ(lines[at++], want) << f.key;
    }
  }
  ASSERT_EQ(lines.size(), at + 3);
  EXPECT_EQ(lines[at + 1], (std::vector<std::string>{"First", "00ff"}));
  EXPECT_EQ(lines[at + 2], (std::vector<std::string>{"Wide", "00ff"}));

  // Columns are right-aligned under their labels.
  std::istringstream in(table);
  std::string header, row;
  std::getline(in, header);
  std::getline(in, row);
  EXPECT_EQ(header.size(), row.size());
  EXPECT_EQ(row.substr(row.size() - 12), "123456789012");
}

TEST(FormatTableTest, EveryFigureOfTheJsonHasARow) {
  std::vector<std::string> keys;
  std::vector<std::int64_t> values;
  const TraceStats s = MadeUp("X");
  for (const ReportSection& section : ReportSections()) {
    for (const ReportFigure& f : section.figures) {
      keys.push_back(section.key + "/" + f.key);
      values.push_back(f.value(s));
    }
  }
  // patches, document bytes, 9 final, 4 during, 21 insert, 13 delete,
  // 5 memory.
  EXPECT_EQ(keys.size(), 54u);
  EXPECT_EQ(keys.front(), "/patches");
  EXPECT_EQ(keys[48], "delete/empty S pushed");
  EXPECT_EQ(keys.back(), "memory/slabBytes");
  // No figure is shown twice, and the deletion seeks are not shown at all.
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = i + 1; j < values.size(); ++j) {
      EXPECT_NE(values[i], values[j]) << keys[i] << " and " << keys[j];
    }
    EXPECT_NE(values[i], 900);
    EXPECT_NE(values[i], 901);
  }
}

}  // namespace
}  // namespace replay::stats
