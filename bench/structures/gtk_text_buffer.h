// GtkTextBuffer, the text buffer of GTK 3's text widget, as a structure of
// the benchmark in the shape chunk_buffer.h describes, the answer to "how
// far is this from the buffer of a GTK editor?". Its line in registry.cmake lists it
// only when CMake finds GTK 3 and REPLAY_BENCH_TOOLKITS is on.
//
// The buffer is used headless: gtk_text_buffer_new(NULL) with a tag table of
// its own, no display, no gtk_init and no widget. An edit takes iterators at
// character offsets (gtk_text_buffer_get_iter_at_offset) and calls
// gtk_text_buffer_delete and gtk_text_buffer_insert, as an editor's own code
// does; the document is gtk_text_buffer_get_text over the whole buffer,
// hidden characters included.
//
// What the figure pays for beside the text: GtkTextBuffer keeps its text in
// a B-tree of lines, each line a list of segments (runs of text, tag
// toggles, marks), with per-node character and line counts, so that it finds
// a character offset or a line number in logarithmic time. Two marks, the
// insertion point and the selection bound, are segments of that tree too.
// Every insert and delete is a GObject signal
// ("insert-text", "delete-range", then "changed") through the buffer's own
// handlers, validates the inserted text as UTF-8 and invalidates every
// iterator. GTK 3's buffer has no undo stack (an editor adds one, as
// GtkSourceView does); nothing here connects to the signals.
//
// The tables count bytes and GTK counts characters (code points):
// kOffsetUnit asks the benchmark for the table's patches counted in code
// points (char_offsets.h), made before anything is timed, as an editor on
// GTK holds its positions. The texts are the table's UTF-8 bytes, which is
// what GTK takes.
#ifndef REPLAY_BENCH_STRUCTURES_GTK_TEXT_BUFFER_H_
#define REPLAY_BENCH_STRUCTURES_GTK_TEXT_BUFFER_H_

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bench/char_offsets.h"
#include "traces/patch_rule.h"

namespace replay::bench {

struct GtkTextBufferReplay {
  static constexpr std::string_view kName = "GtkTextBuffer";
  static constexpr OffsetUnit kOffsetUnit = OffsetUnit::kCodePoint;
  // GLib's slice allocator keeps the blocks a buffer frees in magazines of
  // its own and hands them out again without calling malloc, so a count of
  // malloc would see only part of what the buffer holds: replay-bench gives
  // it no heap figures.
  static constexpr bool kHeapCounted = false;
  // A replay takes some hundred times the chunk buffer\'s: replay-scale,
  // whose documents reach 64 MiB, leaves it out.
  static constexpr bool kLeftOutOfScale = true;

  GtkTextBufferReplay() : buffer_(gtk_text_buffer_new(nullptr)) {}

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    Primitives primitives{buffer_.get()};
    ApplyPatchRule(primitives, pos, count, text);
  }

  std::string Document() const {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer_.get(), &start, &end);
    const std::unique_ptr<gchar, decltype(&g_free)> text(
        gtk_text_buffer_get_text(buffer_.get(), &start, &end, TRUE), g_free);
    return std::string(text.get());
  }

 private:
  struct Unref {
    void operator()(GtkTextBuffer* buffer) const { g_object_unref(buffer); }
  };

  // The patch rule's two primitives, over offsets in characters.
  struct Primitives {
    GtkTextBuffer* buffer;

    std::int64_t size() const { return gtk_text_buffer_get_char_count(buffer); }
    void EraseBytes(std::int64_t from, std::int64_t n) {
      GtkTextIter start;
      GtkTextIter end;
      gtk_text_buffer_get_iter_at_offset(buffer, &start,
                                         static_cast<gint>(from));
      gtk_text_buffer_get_iter_at_offset(buffer, &end,
                                         static_cast<gint>(from + n));
      gtk_text_buffer_delete(buffer, &start, &end);
    }
    void InsertBytes(std::int64_t at, std::string_view text) {
      GtkTextIter iter;
      gtk_text_buffer_get_iter_at_offset(buffer, &iter, static_cast<gint>(at));
      gtk_text_buffer_insert(buffer, &iter, text.data(),
                             static_cast<gint>(text.size()));
    }
  };

  std::unique_ptr<GtkTextBuffer, Unref> buffer_;
};

}  // namespace replay::bench

#endif  // REPLAY_BENCH_STRUCTURES_GTK_TEXT_BUFFER_H_
