// The four recorded trace tables as compiled into the programs, checked
// against their known figures: first the records themselves, then the
// document that a plain byte-string replay of them produces. The record
// count, the final length and the digest are the traces' reference figures
// (reference_figures.h, generated from traces/reference_figures.json); the
// other figures are stated here alone. The replay here
// is deliberately naive (one std::string, replace per record) and shares
// nothing with the chunk buffer, so it is an independent witness of what the
// tables hold.
#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automerge_trace.h"
#include "reference_figures.h"
#include "rust_trace.h"
#include "svelte_trace.h"
#include "tesk_trace.h"
#include "traces/patch.h"
#include "traces/sha256.h"

namespace replay {
namespace {

// Figures counted over all records of a table.
struct TableFigures {
  std::int64_t records = 0;
  std::int64_t onlyInsert = 0;
  std::int64_t onlyInsertOneByte = 0;
  std::int64_t onlyRemove = 0;
  std::int64_t onlyRemoveOneByte = 0;
  std::int64_t removeAndInsert = 0;
  std::int64_t neither = 0;
  std::int64_t bytesInserted = 0;
  std::int64_t bytesRemoved = 0;
  std::int64_t longestText = 0;
  std::int64_t largestDeleteCount = 0;
  std::int64_t textsOver1024 = 0;
  std::int64_t deleteCountsOver1024 = 0;
  std::int64_t largestPosition = 0;
  std::int64_t firstTextLength = 0;
  // Records whose position is the previous record's position plus the
  // length of its text: typing that goes on where the last edit stopped.
  std::int64_t continuing = 0;
  std::int64_t distinctTexts = 0;  // the empty text is one of them
  std::int64_t negativeValues = 0;
  std::bitset<256> textBytes;  // every byte value that occurs in a text
};

// Looks at the records alone, in one pass, without building a document; whether a record fits the
// text at its turn is left to ReplayPlainly.
TableFigures MeasureTable(std::span<const Patch> patches) {
  TableFigures f;
  std::set<std::string_view> texts;
  for (std::size_t i = 0; i < patches.size(); ++i) {
    const Patch& p = patches[i];
    const auto tl = static_cast<std::int64_t>(p.text.size());
    ++f.records;
    // The four branches exclude each other, so their counts add up to records: 182315 + 77463 + 0
    // + 0 = 259778 for the first trace. A negative deleteCount counts here as removing nothing.
    if (p.deleteCount > 0 && tl > 0) {
      ++f.removeAndInsert;
    } else if (tl > 0) {
      ++f.onlyInsert;
      if (tl == 1) ++f.onlyInsertOneByte;
    } else if (p.deleteCount > 0) {
      ++f.onlyRemove;
      if (p.deleteCount == 1) ++f.onlyRemoveOneByte;
    } else {
      ++f.neither;
    }
    if (p.position < 0 || p.deleteCount < 0) ++f.negativeValues;
    f.bytesInserted += tl;
    // A negative count is left out so that it cannot lower the sum; negativeValues reports it
    // instead.
    if (p.deleteCount > 0) f.bytesRemoved += p.deleteCount;
    f.longestText = std::max(f.longestText, tl);
    f.largestDeleteCount =
        std::max(f.largestDeleteCount, std::int64_t{p.deleteCount});
    if (tl > 1024) ++f.textsOver1024;
    if (p.deleteCount > 1024) ++f.deleteCountsOver1024;
    f.largestPosition = std::max(f.largestPosition, std::int64_t{p.position});
    if (i == 0) f.firstTextLength = tl;
    // The first record has no predecessor. After a record at position 5 with a text of 3 bytes, a
    // record at 8 continues it. A record that only removes has text length 0, so the next one
    // continues it when it has the same position.
    if (i > 0) {
      const Patch& previous = patches[i - 1];
      if (std::int64_t{p.position} ==
          previous.position + static_cast<std::int64_t>(previous.text.size())) {
        ++f.continuing;
      }
    }
    // The set compares contents, not addresses, so equal texts from different records count once.
    texts.insert(p.text);
    // Where char is signed, a byte above 127 would turn into a huge index without the cast, and
    // bitset::set would throw.
    for (const char c : p.text) f.textBytes.set(static_cast<unsigned char>(c));
  }
  f.distinctTexts = static_cast<std::int64_t>(texts.size());
  return f;
}

// Figures of the plain replay.
struct DocumentFigures {
  std::int64_t longest = 0;
  // Stays -1 when no record makes the document longer than empty.
  std::int64_t longestFirstAfter = -1;  // record index, from 0
  std::int64_t finalLength = 0;
  std::int64_t lineFeeds = 0;
  std::int64_t tabs = 0;
  std::int64_t endsWithLineFeed = 0;  // 0 or 1
  // Records whose position or delete count does not fit the document at
  // their turn.
  std::int64_t outOfRange = 0;
  std::string sha256;
  // The document just before record `first` of each round trip equals the
  // one just after record `first` + 1.
  std::vector<bool> roundTrips;
};

// Applies the records in order to one string. For each entry of roundTrips it keeps a copy of the
// document from just before that record and compares it once the following record has been
// applied. The result has one flag per entry, in the same order.
DocumentFigures ReplayPlainly(std::span<const Patch> patches,
                              std::span<const std::int64_t> roundTrips) {
  DocumentFigures f;
  std::string doc;
  std::vector<std::string> before(roundTrips.size());
  f.roundTrips.assign(roundTrips.size(), false);
  for (std::size_t i = 0; i < patches.size(); ++i) {
    // Must come before the replace below, and before the range check, so that the copy shows the
    // document untouched by record i.
    for (std::size_t r = 0; r < roundTrips.size(); ++r) {
      if (roundTrips[r] == static_cast<std::int64_t>(i)) before[r] = doc;
    }
    const Patch& p = patches[i];
    const auto length = static_cast<std::int64_t>(doc.size());
    // The position is checked first, so length - position is not negative when the last test uses
    // it. With 10 bytes and position 8, a deleteCount of 2 fits and 3 does not. Position 10 is
    // allowed and appends.
    if (p.position < 0 || p.position > length || p.deleteCount < 0 ||
        p.deleteCount > length - p.position) {
      ++f.outOfRange;
      // Skips the rest of the turn as well: the document stays as it was, and a round trip whose
      // second record lands here keeps its false flag.
      continue;
    }
    doc.replace(static_cast<std::size_t>(p.position),
                static_cast<std::size_t>(p.deleteCount), p.text);
    // Strictly greater, so the index stays at the first record that reaches the maximum; later
    // ties do not move it.
    if (static_cast<std::int64_t>(doc.size()) > f.longest) {
      f.longest = static_cast<std::int64_t>(doc.size());
      f.longestFirstAfter = static_cast<std::int64_t>(i);
    }
    for (std::size_t r = 0; r < roundTrips.size(); ++r) {
      // True one record after the copy was taken. For entry 98949 the copy is made before record
      // 98949 and compared after record 98950.
      if (roundTrips[r] + 1 == static_cast<std::int64_t>(i)) {
        f.roundTrips[r] = doc == before[r];
      }
    }
  }
  f.finalLength = static_cast<std::int64_t>(doc.size());
  for (const char c : doc) {
    if (c == '\n') ++f.lineFeeds;
    if (c == '\t') ++f.tabs;
  }
  // The empty check comes first because back() on an empty string is undefined. The bool is stored
  // as 0 or 1 so that the figure fits the integer rows of kDocumentRows.
  f.endsWithLineFeed = !doc.empty() && doc.back() == '\n';
  f.sha256 = Sha256Hex(doc);
  return f;
}

// ---------------------------------------------------------------------------
// The known figures: one column per trace, in the order of kTraces.

template <typename Trace>
std::vector<Patch> PatchesOf() {
  // Needs only size() and indexing from the table, and copies the records into contiguous storage,
  // which the span parameters of MeasureTable and ReplayPlainly require.
  const auto table = Trace::Table();
  std::vector<Patch> patches;
  patches.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) patches.push_back(table[i]);
  return patches;
}

// Hides the different trace types behind a plain function pointer, so that a test can pick a trace
// by a run-time index.
struct Trace {
  std::string_view label;
  std::vector<Patch> (*patches)();
  bool hasTabs;
};

// The index here is the key to everything below: the columns of both row tables,
// NotableRecord::trace, the cases of RoundTripsOf and the test parameter. Reordering or adding a
// trace means changing all of them together.
constexpr std::array<Trace, 4> kTraces = {{
    {traces::AutomergeTrace::kLabel, &PatchesOf<traces::AutomergeTrace>, false},
    {traces::TeskTrace::kLabel, &PatchesOf<traces::TeskTrace>, false},
    {traces::RustTrace::kLabel, &PatchesOf<traces::RustTrace>, false},
    {traces::SvelteTrace::kLabel, &PatchesOf<traces::SvelteTrace>, true},
}};

// The reference figures of the trace labelled `label`.
const traces::ReferenceFigures& ReferenceOf(std::string_view label) {
  for (const traces::ReferenceFigures& r : traces::kReferenceFigures) {
    if (r.label == label) return r;
  }
  // Reports a failure without returning, which a function with a return value needs; the ASSERT
  // macros return void.
  ADD_FAILURE() << "no reference figures for " << label;
  // Static, so the returned reference stays valid after the call.
  static const traces::ReferenceFigures kNone{};
  return kNone;
}

TEST(ReferenceFiguresTest, NameTheFourTracesInTheirOrder) {
  // Has to stop the test on a mismatch, since the loop indexes both lists by the same i.
  ASSERT_EQ(std::size(traces::kReferenceFigures), kTraces.size());
  for (std::size_t i = 0; i < kTraces.size(); ++i) {
    EXPECT_EQ(traces::kReferenceFigures[i].label, kTraces[i].label);
  }
}

template <typename Figures>
struct Row {
  const char* name;
  // A pointer to member lets one loop check every row: f.*row.field reads the figure that the row
  // names.
  std::int64_t Figures::*field;
  std::array<std::int64_t, 4> values;
};

// The columns can be checked against each other. With no record out of range, bytes inserted less
// bytes removed is the final length: 182315 - 77463 = 104852 for the first trace.
const Row<TableFigures> kTableRows[] = {
    {"records that only insert",
     &TableFigures::onlyInsert,
     {182315, 125972, 33025, 16522}},
    {"of them, inserting one byte",
     &TableFigures::onlyInsertOneByte,
     {182315, 125508, 30496, 15322}},
    {"records that only remove",
     &TableFigures::onlyRemove,
     {77463, 9138, 4924, 1963}},
    {"of them, removing one byte",
     &TableFigures::onlyRemoveOneByte,
     {77463, 6718, 2874, 1266}},
    {"records that remove and insert",
     &TableFigures::removeAndInsert,
     {0, 2883, 2224, 1264}},
    {"records that do neither", &TableFigures::neither, {0, 0, 0, 0}},
    {"bytes inserted",
     &TableFigures::bytesInserted,
     {182315, 212489, 522531, 93984}},
    {"bytes removed",
     &TableFigures::bytesRemoved,
     {77463, 155720, 457313, 75533}},
    {"longest text", &TableFigures::longestText, {1, 13966, 69106, 14888}},
    {"largest deleteCount",
     &TableFigures::largestDeleteCount,
     {1, 13966, 69106, 12844}},
    {"texts longer than 1024 bytes",
     &TableFigures::textsOver1024,
     {0, 5, 16, 9}},
    {"deleteCount values above 1024",
     &TableFigures::deleteCountsOver1024,
     {0, 5, 15, 9}},
    {"largest position",
     &TableFigures::largestPosition,
     {97428, 56770, 67039, 18568}},
    {"length of the first text",
     &TableFigures::firstTextLength,
     {1, 4061, 42493, 1406}},
    {"records continuing where the previous text ended",
     &TableFigures::continuing,
     {207822, 122748, 28836, 14730}},
    {"distinct texts", &TableFigures::distinctTexts, {96, 632, 1049, 557}},
    {"negative values", &TableFigures::negativeValues, {0, 0, 0, 0}},
};

// These rows also tie in with kNotableRecords. In the second trace the longest document, 59040
// bytes, is reached by record 100750, which inserts 13966 bytes and removes none, so the document
// held 45074 bytes before it.
const Row<DocumentFigures> kDocumentRows[] = {
    {"longest document",
     &DocumentFigures::longest,
     {106979, 59040, 133324, 18628}},
    {"longest document first reached after record",
     &DocumentFigures::longestFirstAfter,
     {249636, 100750, 39348, 19595}},
    {"line feeds", &DocumentFigures::lineFeeds, {1172, 687, 1706, 673}},
    {"tabs", &DocumentFigures::tabs, {0, 0, 0, 888}},
    {"ends with a line feed", &DocumentFigures::endsWithLineFeed, {1, 0, 1, 0}},
    {"records outside the document",
     &DocumentFigures::outOfRange,
     {0, 0, 0, 0}},
};

// Single records named in the description of each trace.
struct NotableRecord {
  std::size_t trace;  // index into kTraces
  std::size_t index;
  std::int32_t position;
  std::int32_t deleteCount;
  std::int64_t textLength;
};

// Some neighbours undo each other in length: in trace 2, record 21227 replaces 55945 bytes by
// 50216 at position 783, and record 21228 does the reverse. Only positions and lengths are
// compared here; whether the content also comes back is tested through the round trips.
constexpr NotableRecord kNotableRecords[] = {
    {0, 0, 0, 0, 1},
    {1, 0, 0, 0, 4061},
    {1, 43451, 24905, 4073, 0},
    {1, 98949, 10356, 0, 13540},
    {1, 98950, 10356, 13540, 0},
    {1, 100750, 22240, 0, 13966},
    {1, 100751, 22240, 13966, 0},
    {2, 0, 0, 0, 42493},
    {2, 21227, 783, 55945, 50216},
    {2, 21228, 783, 50216, 55945},
    {2, 23049, 10257, 43487, 42579},
    {2, 23050, 10257, 42579, 43487},
    {3, 0, 0, 0, 1406},
    {3, 5215, 0, 6003, 0},
    {3, 5216, 0, 0, 6003},
    {3, 17372, 0, 12187, 14888},
    {3, 17646, 1462, 12844, 14884},
};

// Pairs of records, by the first one, after which the document is again
// what it was before them.
constexpr std::array<std::int64_t, 2> kTeskRoundTrips = {98949, 100750};
// Replaces 55945 bytes at 783 and then puts the same number back.
constexpr std::array<std::int64_t, 1> kRustRoundTrips = {21227};
// Removes 6003 bytes at the start, then inserts 6003 there.
constexpr std::array<std::int64_t, 1> kSvelteRoundTrips = {5215};

// The spans view arrays at namespace scope, so they outlive the call. Trace 0 gets an empty span,
// for which ReplayPlainly takes no copies and returns no flags.
std::span<const std::int64_t> RoundTripsOf(std::size_t trace) {
  switch (trace) {
    case 1:
      return kTeskRoundTrips;
    case 2:
      return kRustRoundTrips;
    case 3:
      return kSvelteRoundTrips;
    default:
      return {};
  }
}

// The parameter is an index into kTraces, not a label.
class TraceTableTest : public testing::TestWithParam<std::size_t> {
 protected:
  const Trace& trace() const { return kTraces[GetParam()]; }
};

TEST_P(TraceTableTest, TableFigures) {
  // The vector from patches() is a temporary that lives until the end of this statement, long
  // enough for the span; the returned figures hold no view into it.
  const TableFigures f = MeasureTable(trace().patches());
  EXPECT_EQ(f.records, ReferenceOf(trace().label).records) << "records";
  for (const auto& row : kTableRows) {
    EXPECT_EQ(f.*row.field, row.values[GetParam()]) << row.name;
  }
}

TEST_P(TraceTableTest, TextsHoldOnlyLineFeedsPrintableAsciiAndSvelteTabs) {
  const TableFigures f = MeasureTable(trace().patches());
  std::bitset<256> allowed;
  allowed.set('\n');
  // From the space to '~'; 127, the delete character, is left out.
  for (int b = 32; b <= 126; ++b) allowed.set(static_cast<std::size_t>(b));
  if (trace().hasTabs) allowed.set('\t');
  EXPECT_EQ((f.textBytes & ~allowed).count(), 0u);
  // Stronger than the mask above, which only permits tabs: a trace marked hasTabs must really
  // contain one.
  EXPECT_EQ(f.textBytes.test('\t'), trace().hasTabs);
  EXPECT_TRUE(f.textBytes.test('\n'));
}

TEST_P(TraceTableTest, NotableRecords) {
  const std::vector<Patch> patches = trace().patches();
  for (const NotableRecord& r : kNotableRecords) {
    if (r.trace != GetParam()) continue;
    SCOPED_TRACE("record " + std::to_string(r.index));
    // Ends the test before the lines below could index past the end.
    ASSERT_LT(r.index, patches.size());
    EXPECT_EQ(patches[r.index].position, r.position);
    EXPECT_EQ(patches[r.index].deleteCount, r.deleteCount);
    EXPECT_EQ(static_cast<std::int64_t>(patches[r.index].text.size()),
              r.textLength);
  }
}

TEST_P(TraceTableTest, PlainReplay) {
  const std::span<const std::int64_t> roundTrips = RoundTripsOf(GetParam());
  const DocumentFigures f = ReplayPlainly(trace().patches(), roundTrips);
  const traces::ReferenceFigures& reference = ReferenceOf(trace().label);
  EXPECT_EQ(f.finalLength, reference.documentBytes) << "final length";
  for (const auto& row : kDocumentRows) {
    EXPECT_EQ(f.*row.field, row.values[GetParam()]) << row.name;
  }
  // Covers the whole content, which the lengths and counts above cannot: two documents may agree
  // in all of those and still differ.
  EXPECT_EQ(f.sha256, reference.documentSha256);
  for (std::size_t r = 0; r < roundTrips.size(); ++r) {
    EXPECT_TRUE(f.roundTrips[r])
        << "records " << roundTrips[r] << " and " << roundTrips[r] + 1;
  }
}

// The range is half open and gives 0 to 3, so its end must match the size of kTraces.
INSTANTIATE_TEST_SUITE_P(RecordedTraces, TraceTableTest,
                         testing::Range<std::size_t>(0, 4),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           // The label becomes part of the test name, so labels must be unique and
                           // hold only letters, digits and underscores, as GoogleTest demands.
                           return std::string(kTraces[info.param].label);
                         });

}  // namespace
}  // namespace replay
