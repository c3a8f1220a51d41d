// QTextDocument, the document of Qt 5's text widgets (QTextEdit,
// QPlainTextEdit), edited through a QTextCursor, as a structure of the
// benchmark in the shape chunk_buffer.h describes: the answer to "how far is this
// from the buffer of a Qt editor?". Its line in registry.cmake lists it only
// when CMake finds Qt 5's QtGui and REPLAY_BENCH_TOOLKITS is on.
//
// The document is used headless: a QTextDocument needs no QGuiApplication,
// no platform plugin and no display, and nothing here creates one. An edit
// places one QTextCursor with setPosition (with KeepAnchor for the end of a
// deletion) and calls removeSelectedText or insertText; the document is
// toPlainText(), in which the paragraph separators the document keeps
// instead of '\n' are '\n' again.
//
// What the figure pays for beside the text: QTextDocument appends every
// inserted text to one QString and keeps the document as a fragment map
// over it (a red-black tree of pieces, each with its character format), a
// second map of blocks (paragraphs, one per '\n'), its frames and the list of
// cursors that every edit moves, and emits contentsChange and
// contentsChanged after every edit. Its undo stack is on, as it is in an
// editor: every edit appends an undo command (runs of typing merge into
// one), so the stack grows through the replay. Nothing asks for the
// document's layout, so no text is laid out; an editor's widget adds that.
//
// The tables count bytes and Qt counts UTF-16 code units: kOffsetUnit asks
// the benchmark for the table's patches counted in UTF-16 units
// (char_offsets.h), made before anything is timed, as an editor on Qt holds
// its positions. An inserted text becomes a QString with
// QString::fromUtf8 inside the timed replay, as it would in an editor that
// receives UTF-8. The document keeps what the tables hold exactly, but for
// four characters that a table with them would show as a wrong document:
// insertText makes a paragraph break of a '\r' ("\r\n" becomes one) and of
// U+2029, which toPlainText gives back as '\n', as it gives U+2028; and it
// gives U+00A0 as a space. The traces have none of them.
#ifndef REPLAY_BENCH_STRUCTURES_QT_TEXT_DOCUMENT_H_
#define REPLAY_BENCH_STRUCTURES_QT_TEXT_DOCUMENT_H_

#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bench/char_offsets.h"
#include "traces/patch_rule.h"

namespace replay::bench {

struct QTextDocumentReplay {
  static constexpr std::string_view kName = "QTextDocument";
  static constexpr OffsetUnit kOffsetUnit = OffsetUnit::kUtf16;
  // A replay takes some hundred times the chunk buffer\'s: replay-scale,
  // whose documents reach 64 MiB, leaves it out.
  static constexpr bool kLeftOutOfScale = true;

  QTextDocumentReplay()
      : document_(std::make_unique<QTextDocument>()),
        cursor_(document_.get()) {}

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    Primitives primitives{*document_, cursor_};
    ApplyPatchRule(primitives, pos, count, text);
  }

  std::string Document() const {
    return document_->toPlainText().toStdString();
  }

 private:
  // The patch rule's two primitives, over positions in UTF-16 units.
  struct Primitives {
    QTextDocument& document;
    QTextCursor& cursor;

    // characterCount() counts the separator after the last paragraph too.
    std::int64_t size() const { return document.characterCount() - 1; }
    void EraseBytes(std::int64_t from, std::int64_t n) {
      cursor.setPosition(static_cast<int>(from));
      cursor.setPosition(static_cast<int>(from + n), QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
    }
    void InsertBytes(std::int64_t at, std::string_view text) {
      cursor.setPosition(static_cast<int>(at));
      cursor.insertText(
          QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    }
  };

  // The cursor refers to the document, which therefore stays where it is
  // when the structure moves.
  std::unique_ptr<QTextDocument> document_;
  QTextCursor cursor_;
};

}  // namespace replay::bench

#endif  // REPLAY_BENCH_STRUCTURES_QT_TEXT_DOCUMENT_H_
