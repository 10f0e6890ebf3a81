#include "workflow/name_claims.h"

#include <utility>

namespace brindlecast {

NameClaim::NameClaim(NameClaim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), path_(std::move(other.path_)) {}

NameClaim& NameClaim::operator=(NameClaim&& other) noexcept {
    if (this != &other) {
        give_back();
        owner_ = std::exchange(other.owner_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

NameClaim::~NameClaim() { give_back(); }

void NameClaim::keep() {
    if (owner_ != nullptr) std::exchange(owner_, nullptr)->keep(path_);
}

void NameClaim::give_back() {
    if (owner_ != nullptr) std::exchange(owner_, nullptr)->give_back(path_);
}

std::uint64_t NameClaims::new_claimant() {
    const std::lock_guard lock(mutex_);
    return ++claimants_;
}

NameClaim NameClaims::claim(std::string_view path, std::uint64_t claimant,
                            const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    std::string chosen;
    // Looked at afresh on every change: a name given back is free again,
    // and the lowest free one is taken.
    const bool found = changed_.wait(lock, stop, [&] {
        for (int n = 1;; ++n) {
            std::string candidate = numbered_path(path, n);
            const auto it = names_.find(candidate);
            const bool free = it == names_.end() || (it->second.saved && it->second.claimant == claimant);
            if (free) {
                chosen = std::move(candidate);
                return true;
            }
            if (!it->second.saved) return false;  // someone writes it: its end decides
        }
    });
    if (!found || stop.stop_requested()) return {};
    names_.try_emplace(chosen, Holder{claimant, false});
    return NameClaim(this, std::move(chosen));
}

void NameClaims::keep(const std::string& path) {
    {
        const std::lock_guard lock(mutex_);
        names_[path].saved = true;
    }
    changed_.notify_all();
}

void NameClaims::give_back(const std::string& path) {
    {
        const std::lock_guard lock(mutex_);
        const auto it = names_.find(path);
        // A name saved earlier stays taken, even when saving it again failed.
        if (it == names_.end() || it->second.saved) return;
        names_.erase(it);
    }
    changed_.notify_all();
}

std::string numbered_path(std::string_view path, int n) {
    if (n <= 1) return std::string(path);
    const std::size_t name_start = path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1;
    // Walked by characters: the trail byte of a two-byte character is no "."
    // in code page 936, but the walk holds for any such byte.
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = name_start; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c == '.') dot = i;
        i += c >= 0x80 ? 2 : 1;
    }
    const std::size_t cut = dot == std::string_view::npos ? path.size() : dot;
    return std::string(path.substr(0, cut)) + " (" + std::to_string(n) + ")" +
           std::string(path.substr(cut));
}

}  // namespace brindlecast
