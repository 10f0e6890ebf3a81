#pragma once
// Modal notices to the user: a message box in the window, standard error in
// the command line, a recorder in tests.

#include <string_view>

namespace brindlecast {

class Notifier {
public:
    virtual ~Notifier() = default;
    /// Shows text under caption and returns once the user has seen it.
    /// detail says which file failed and why (the path, the status or the
    /// system's error text); it may be empty. All three are code page 936.
    virtual void notify(std::string_view text, std::string_view caption,
                        std::string_view detail) = 0;
};

}  // namespace brindlecast
