#pragma once
// The output of a batch whose entries run at once: each entry's log and
// notices reach the screen whole and in the batch's order. The lines of the
// first unfinished entry go out as they come; a later entry's are held
// until every entry before it is written. This, and the status of the
// running entries, is all the jobs share of the screen: one owner, one lock.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/job_runner.h"
#include "cli/status_line.h"

namespace brindlecast {

/// Where the ordered output goes: the terminal or a pipe. Called under the
/// output's lock, one call at a time, from any job's thread.
class BatchScreen {
public:
    virtual ~BatchScreen() = default;
    /// A log line (code page 936, "\r\n" at its end) of the entry whose turn it is.
    virtual void write_line(std::string_view line) = 0;
    /// A notice of the entry whose turn it is (code page 936).
    virtual void notify(std::string_view text, std::string_view caption, std::string_view detail) = 0;
    /// The numbers behind a running entry's next progress line; its_turn:
    /// that line will be written at once.
    virtual void take_progress(std::size_t entry, bool its_turn, const TransferProgress& progress) = 0;
    virtual void entry_started(std::size_t entry, std::string_view label) = 0;
    virtual void entry_downloading(std::size_t entry, std::string_view local_path) = 0;
    virtual void entry_finished(std::size_t entry) = 0;
    /// Ends whatever is drawn in place; nothing else comes.
    virtual void finish() = 0;
};

class OrderedOutput final : public EntryOutput {
public:
    /// entries: how many the batch has. keeps_held_progress: a held entry's
    /// "已下载:" lines are kept for its turn (a pipe shows every one);
    /// otherwise they are dropped, as a terminal shows only the latest state.
    OrderedOutput(BatchScreen& screen, std::size_t entries, bool keeps_held_progress);
    ~OrderedOutput() override;
    OrderedOutput(const OrderedOutput&) = delete;
    OrderedOutput& operator=(const OrderedOutput&) = delete;

    LogSink& log(std::size_t entry) override;
    Notifier& notifier(std::size_t entry) override;
    void started(std::size_t entry, std::string_view label) override;
    void downloading(std::size_t entry, std::string_view local_path) override;
    void progress(std::size_t entry, const TransferProgress& progress) override;
    void finished(std::size_t entry) override;

private:
    class Channel;
    struct Held {
        bool notice = false;
        std::string text;  // a whole log line, or a notice's text
        std::string caption;
        std::string detail;
    };
    void write_line(std::size_t entry, std::string_view line);
    void notify(std::size_t entry, std::string_view text, std::string_view caption,
                std::string_view detail);
    void write(const Held& held);

    BatchScreen& screen_;
    const bool keeps_held_progress_;
    std::vector<std::unique_ptr<Channel>> channels_;

    std::mutex mutex_;
    std::size_t turn_ = 0;  // the first entry not finished
    std::vector<bool> finished_;
    std::vector<std::vector<Held>> held_;
};

}  // namespace brindlecast
