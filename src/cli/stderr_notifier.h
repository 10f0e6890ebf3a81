#pragma once
// Notices on standard error, behind their caption.

#include <cstdio>
#include <string>
#include <string_view>

#include "log/notifier.h"

namespace brindlecast {

class TerminalLogSink;

/// A notice as standard error shows it: caption, text and " (detail)" when
/// there is one, terminal-safe UTF-8 with its "\n". The three are code page 936.
std::string notice_line(std::string_view text, std::string_view caption, std::string_view detail);

class StderrNotifier final : public Notifier {
public:
    /// log: its pending progress line is ended first, so the notice stands alone.
    explicit StderrNotifier(TerminalLogSink* log) : log_(log) {}
    void notify(std::string_view text, std::string_view caption, std::string_view detail) override;

private:
    TerminalLogSink* log_;  // not owned
};

}  // namespace brindlecast
