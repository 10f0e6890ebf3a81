/*
 * Serializes the output of batch entries that run at once: each entry gets a Channel that tags its
 * log lines and notices with its index, and every call takes one mutex before reaching the screen.
 * Only the entry at turn_ writes straight through; the others queue Held records, and finished()
 * moves the turn forward, replaying each newly current entry's queue in arrival order.
 */
#include "cli/ordered_output.h"

#include "cli/terminal_log_sink.h"

namespace brindlecast {

// One entry's log and notifier, handing everything to the output with the
// entry's place in the batch.
class OrderedOutput::Channel final : public LogSink, public Notifier {
public:
    Channel(OrderedOutput& output, std::size_t entry) : output_(output), entry_(entry) {}
    void write_line(std::string_view line) override { output_.write_line(entry_, line); }
    void notify(std::string_view text, std::string_view caption, std::string_view detail) override {
        output_.notify(entry_, text, caption, detail);
    }

private:
    OrderedOutput& output_;
    std::size_t entry_;
};

OrderedOutput::OrderedOutput(BatchScreen& screen, std::size_t entries, bool keeps_held_progress)
    : screen_(screen), keeps_held_progress_(keeps_held_progress), finished_(entries, false),
      held_(entries) {
    // One channel per entry, made here and never replaced, so the references handed out by log()
    // and notifier() stay valid for the output's whole life.
    for (std::size_t i = 0; i < entries; ++i) channels_.push_back(std::make_unique<Channel>(*this, i));
}

OrderedOutput::~OrderedOutput() = default;

// at() throws std::out_of_range for an index not below the entry count given to the constructor.
LogSink& OrderedOutput::log(std::size_t entry) { return *channels_.at(entry); }

Notifier& OrderedOutput::notifier(std::size_t entry) { return *channels_.at(entry); }

void OrderedOutput::started(std::size_t entry, std::string_view label) {
    const std::lock_guard lock(mutex_);
    screen_.entry_started(entry, label);
}

void OrderedOutput::downloading(std::size_t entry, std::string_view local_path) {
    const std::lock_guard lock(mutex_);
    screen_.entry_downloading(entry, local_path);
}

void OrderedOutput::progress(std::size_t entry, const TransferProgress& progress) {
    const std::lock_guard lock(mutex_);
    // Its turn means the screen will print this entry's next progress line at once, not hold it.
    screen_.take_progress(entry, entry == turn_, progress);
}

void OrderedOutput::write_line(std::size_t entry, std::string_view line) {
    const std::lock_guard lock(mutex_);
    if (entry == turn_) {
        screen_.write_line(line);
    } else if (keeps_held_progress_ || !is_progress_line(line)) {
        // A waiting entry's progress lines are kept only when keeps_held_progress_ is set;
        // otherwise they are dropped here, and every other line is queued.
        held_[entry].push_back({false, std::string(line), {}, {}});
    }
}

void OrderedOutput::notify(std::size_t entry, std::string_view text, std::string_view caption,
                           std::string_view detail) {
    const std::lock_guard lock(mutex_);
    // Notices are always queued for a waiting entry, whatever their text.
    Held held{true, std::string(text), std::string(caption), std::string(detail)};
    if (entry == turn_) {
        write(held);
    } else {
        held_[entry].push_back(std::move(held));
    }
}

void OrderedOutput::finished(std::size_t entry) {
    const std::lock_guard lock(mutex_);
    finished_.at(entry) = true;
    screen_.entry_finished(entry);
    // The turn passes on, over every entry that ended meanwhile: what each
    // held goes out now, in order.
    while (turn_ < finished_.size() && finished_[turn_]) {
        // With entries 0 to 2 where 1 and 2 finished first, finishing 0 moves the turn to 1 and
        // flushes its queue, then to 2 and flushes that, then reaches 3 and stops.
        ++turn_;
        if (turn_ == finished_.size()) break;
        for (const Held& held : held_[turn_]) write(held);
        held_[turn_].clear();
        // The queue is never used again once its entry has the turn, so its memory is released.
        held_[turn_].shrink_to_fit();
    }
}

void OrderedOutput::write(const Held& held) {
    if (held.notice) {
        screen_.notify(held.text, held.caption, held.detail);
    } else {
        screen_.write_line(held.text);
    }
}

}  // namespace brindlecast
