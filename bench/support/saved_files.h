#pragma once
// What a benchmark reads back from disk: a file a client saved, held byte for
// byte against the payload the server sent, and the text a client wrote.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "payload.h"

namespace brindlecast::bench {

/// Where a saved file parts from the payload, if it does.
struct FileMismatch {
    enum class Kind { none, missing, size, bytes };
    Kind kind = Kind::none;
    std::uint64_t size = 0;    ///< the file's size, for Kind::size
    std::uint64_t offset = 0;  ///< where the first block that differs starts, for Kind::bytes

    bool same() const { return kind == Kind::none; }
};

/// Reads the file in blocks of 1 MiB, so that no file is ever held whole.
FileMismatch compare_with_payload(const std::filesystem::path& path, const demo::Payload& payload);

/// The same compared and said: "missing NAME", "NAME has N bytes, not M" or
/// "NAME differs near byte N"; empty when the file is the payload.
std::string check_saved_file(const std::filesystem::path& path, const demo::Payload& payload);

/// The whole file as it is; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

/// Up to the first line feed.
std::string first_line(std::string_view text);

}  // namespace brindlecast::bench
