#include "app/log_box_sink.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace brindlecast {

LogBoxSink::LogBoxSink(QPlainTextEdit& box) : box_(box) {}

void LogBoxSink::write_line(std::string_view line) { append_shown(shown_.shown(line)); }

void LogBoxSink::keep_line_breaks_in(std::string message) {
    shown_.keep_line_breaks_in(std::move(message));
}

void LogBoxSink::append_shown(std::string_view utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));

    QTextDocument* document = box_.document();
    // Switching undo off drops the undo history, so neither this line nor
    // what was typed before it can be undone into the middle of the log.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    document->setUndoRedoEnabled(true);

    box_.setTextCursor(cursor);
    box_.ensureCursorVisible();
}

}  // namespace brindlecast
