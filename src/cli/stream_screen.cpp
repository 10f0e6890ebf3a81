#include "cli/stream_screen.h"

namespace brindlecast {

StreamScreen::StreamScreen(std::FILE* out, ProgressDisplay display, StatusLine::Now now)
    : log_(out, display, std::move(now)), notifier_(&log_) {}

void StreamScreen::take_progress(std::size_t, bool its_turn, const TransferProgress& progress) {
    // One line in place shows one download: the entry whose lines go out now.
    if (its_turn) log_.take_progress(progress);
}

}  // namespace brindlecast
