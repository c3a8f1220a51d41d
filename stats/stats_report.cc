/*
 * Turns the figures of TraceStats into a JSON object or a text table. Both formatters walk one
 * list of sections, in which every figure carries a key, a title and a function that reads its
 * value, so a figure added to the list shows up in both outputs. The list is built on first use
 * and shared from then on.
 */
#include "stats/stats_report.h"

#include <algorithm>

#include "buffer/buffer_observer.h"

namespace replay::stats {
namespace {

// A maker of figures that read one field of the group `group` of TraceStats:
// figure(key, title, &Group::field).
template <typename Group>
auto FiguresOf(Group TraceStats::*group) {
  // Both lambdas capture the member pointers by value, so a figure stays usable after its maker is
  // gone. With &TraceStats::final and &BufferShape::left the figure reads s.final.left.
  return
      [group](std::string key, std::string title, std::int64_t Group::*field) {
        return ReportFigure{
            std::move(key), std::move(title),
            [group, field](const TraceStats& s) { return (s.*group).*field; }};
      };
}

std::vector<ReportSection> MakeSections() {
  std::vector<ReportSection> sections;
  const auto patches = [](const TraceStats& s) { return s.patches; };
  const auto bytes = [](const TraceStats& s) { return s.documentBytes; };
  sections.push_back({"", "", {{"patches", "patches", patches}}});
  sections.push_back({"document", "Document", {{"bytes", "bytes", bytes}}});

  const auto last = FiguresOf(&TraceStats::final);
  sections.push_back(
      {"final",
       "After the last patch",
       {last("chunks", "chunks", &BufferShape::chunks),
        last("left", "chunks before the cursor", &BufferShape::left),
        last("right", "chunks after the cursor", &BufferShape::right),
        last("cursor", "cursor", &BufferShape::cursor),
        last("largestChunk", "largest chunk", &BufferShape::largestChunk),
        last("smallestChunk", "smallest chunk", &BufferShape::smallestChunk),
        last("emptyChunks", "empty chunks", &BufferShape::emptyChunks),
        last("chunksOver1024", "chunks over the merge limit",
             &BufferShape::chunksOverProgramsLimit),
        last("mergeablePairs", "neighbours that would fit one chunk",
             &BufferShape::mergeablePairs)}});

  const auto any = FiguresOf(&TraceStats::during);
  sections.push_back(
      {"during",
       "After any one patch",
       {any("mostChunks", "most chunks", &DuringFigures::mostChunks),
        any("longestChunk", "longest chunk", &DuringFigures::longestChunk),
        any("patchesWithEmptyChunk", "patches leaving an empty chunk",
            &DuringFigures::patchesWithEmptyChunk),
        any("mostEmptyChunks", "most empty chunks",
            &DuringFigures::mostEmptyChunks)}});

  ReportSection insert{"insert", "Insertions by row", {}};
  // The cast relies on the cases being numbered from 0 without gaps up to the count; rows then
  // follow the order of the enum.
  for (std::size_t i = 0; i < kInsertCaseCount; ++i) {
    const auto c = static_cast<InsertCase>(i);
    const std::string name(InsertCaseName(c));
    // The case is captured by value because c ends with this pass of the loop, while the figure
    // lives on in the section.
    insert.figures.push_back(
        {name, name, [c](const TraceStats& s) { return s.counts.Count(c); }});
  }
  insert.figures.push_back(
      {"SeekRight moved", "chunks moved by SeekRight", [](const TraceStats& s) {
         // Counts the seeks of insertions only; those of deletions have no figure in any section.
         return s.counts.Moved(Edit::kInsert, Seek::kRight);
       }});
  insert.figures.push_back(
      {"SeekLeft moved", "chunks moved by SeekLeft", [](const TraceStats& s) {
         return s.counts.Moved(Edit::kInsert, Seek::kLeft);
       }});
  // The section is moved into the list, so its figures must all be added before this line.
  sections.push_back(std::move(insert));

  ReportSection del{"delete", "Deletions by case and row", {}};
  for (std::size_t i = 0; i < kDeleteCaseCount; ++i) {
    const auto c = static_cast<DeleteCase>(i);
    const std::string name(DeleteCaseName(c));
    // A one-letter name gets a prefix in the table only: "A" is titled "case A" but keeps the JSON
    // key "A".
    const std::string title = name.size() == 1 ? "case " + name : name;
    del.figures.push_back(
        {name, title, [c](const TraceStats& s) { return s.counts.Count(c); }});
  }
  del.figures.push_back(
      {"empty S pushed", "empty remainders pushed",
       [](const TraceStats& s) { return s.counts.emptySuffixesPushed; }});
  sections.push_back(std::move(del));
  const auto memory = FiguresOf(&TraceStats::memory);
  sections.push_back(
      {"memory",
       "Memory of the built chunks",
       {memory("peakChunkBytes", "most bytes in built chunks",
               &MemoryFigures::peakChunkBytes),
        memory("peakBlocks", "most blocks in use", &MemoryFigures::peakBlocks),
        memory("blocksAllocated", "blocks allocated",
               &MemoryFigures::blocksAllocated),
        memory("bytesCopied", "bytes copied into built chunks",
               &MemoryFigures::bytesCopied),
        memory("slabBytes", "bytes of slabs", &MemoryFigures::slabBytes)}});
  return sections;
}

// Text as long as the width or longer comes back uncut. Comparing before subtracting keeps the
// unsigned difference from wrapping round to a huge count.
std::string PadLeft(std::string_view s, std::size_t width) {
  std::string out(width > s.size() ? width - s.size() : 0, ' ');
  out += s;
  return out;
}

std::string PadRight(std::string_view s, std::size_t width) {
  std::string out(s);
  if (width > out.size()) out.append(width - out.size(), ' ');
  return out;
}

}  // namespace

const std::vector<ReportSection>& ReportSections() {
  // Lives until the program exits, so callers may hold on to the reference.
  static const std::vector<ReportSection> kSections = MakeSections();
  return kSections;
}

tooling::Json ToJson(const TraceStats& stats) {
  tooling::Json json;
  json["label"] = stats.label;
  for (const ReportSection& section : ReportSections()) {
    // With an empty key, group is the top-level object itself and the figures land beside the
    // label.
    tooling::Json& group = section.key.empty() ? json : json[section.key];
    for (const ReportFigure& f : section.figures) {
      group[f.key] = f.value(stats);
    }
    // Tied to the key set in MakeSections: if that key changed, the digest would vanish from the
    // JSON without an error.
    if (section.key == "document" && !stats.documentSha256.empty()) {
      group["sha256"] = stats.documentSha256;
    }
  }
  return json;
}

std::string FormatJson(const TraceStats& stats) {
  return tooling::JsonLine(ToJson(stats));
}

// Works in two passes, measuring first and writing second, because a column's width depends on its
// widest cell in any row.
std::string FormatTable(std::span<const TraceStats> traces) {
  const auto& sections = ReportSections();
  // Row titles are indented under their section's heading.
  constexpr std::string_view kIndent = "  ";
  std::size_t titleWidth = 0;
  for (const ReportSection& section : sections) {
    titleWidth = std::max(titleWidth, section.title.size());
    for (const ReportFigure& f : section.figures) {
      titleWidth = std::max(titleWidth, kIndent.size() + f.title.size());
    }
  }
  titleWidth += 2;

  std::vector<std::size_t> widths;
  for (const TraceStats& t : traces) {
    std::size_t w = t.label.size();
    for (const ReportSection& section : sections) {
      for (const ReportFigure& f : section.figures) {
        w = std::max(w, std::to_string(f.value(t)).size());
      }
    }
    // At least 8 characters, plus 2 that part it from the column before. A trace labelled "Wide"
    // whose longest value is 123456789012 gets 12 + 2 = 14.
    widths.push_back(std::max<std::size_t>(w, 8) + 2);
  }

  std::string out = PadRight("", titleWidth);
  for (std::size_t i = 0; i < traces.size(); ++i) {
    out += PadLeft(traces[i].label, widths[i]);
  }
  out += '\n';
  for (const ReportSection& section : sections) {
    std::string_view indent;
    if (!section.title.empty()) {
      out += section.title;
      out += '\n';
      indent = kIndent;
    }
    for (const ReportFigure& f : section.figures) {
      // The indent is part of the padded text, so values line up in indented and plain rows alike.
      out += PadRight(std::string(indent) + f.title, titleWidth);
      for (std::size_t i = 0; i < traces.size(); ++i) {
        out += PadLeft(std::to_string(f.value(traces[i])), widths[i]);
      }
      out += '\n';
    }
  }
  // A digest in hexadecimal has 64 characters and would stretch its column, so each gets a line of
  // its own. Without traces this block is left out, though the row titles above are still written.
  if (!traces.empty()) {
    out += "SHA-256 of the final document\n";
    std::size_t labelWidth = 0;
    for (const TraceStats& t : traces) {
      labelWidth = std::max(labelWidth, t.label.size());
    }
    for (const TraceStats& t : traces) {
      out += kIndent;
      out += PadRight(t.label, labelWidth + 2);
      if (t.documentSha256.empty()) {
        out += kDigestNotComputed;
      } else {
        out += t.documentSha256;
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace replay::stats
