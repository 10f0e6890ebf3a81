/*
 * Compares a saved file with the payload the demo server sent: whether it opens first, then its
 * size, then its content one mebibyte at a time, so a large video is never held whole.
 * check_saved_file turns the result into a one-line message; read_text and first_line read back
 * what a client wrote.
 */
#include "saved_files.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace brindlecast::bench {

namespace {

constexpr std::uint64_t kBlock = 1024 * 1024;

}  // namespace

FileMismatch compare_with_payload(const std::filesystem::path& path, const demo::Payload& payload) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {FileMismatch::Kind::missing};
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // When the size cannot be read, file_size with an error_code returns the largest uintmax_t, so
    // the file reports as a size mismatch.
    if (size != payload.size()) return {FileMismatch::Kind::size, static_cast<std::uint64_t>(size)};
    std::string block(kBlock, '\0');
    // The last block is shorter: a 2.5 MiB payload compares blocks at 0, 1 MiB and 2 MiB, the last
    // only 0.5 MiB long. The offset reported is the block's start, hence "near".
    for (std::uint64_t offset = 0; offset < payload.size(); offset += kBlock) {
        const std::string expected = payload.bytes(offset, kBlock);
        in.read(block.data(), static_cast<std::streamsize>(expected.size()));
        if (block.compare(0, expected.size(), expected) != 0) return {FileMismatch::Kind::bytes, 0, offset};
    }
    return {};
}

std::string check_saved_file(const std::filesystem::path& path, const demo::Payload& payload) {
    const FileMismatch mismatch = compare_with_payload(path, payload);
    const std::string name = path.filename().string();
    switch (mismatch.kind) {
    case FileMismatch::Kind::none:
        return {};
    case FileMismatch::Kind::missing:
        return "missing " + name;
    case FileMismatch::Kind::size:
        return name + " has " + std::to_string(mismatch.size) + " bytes, not " + std::to_string(payload.size());
    case FileMismatch::Kind::bytes:
        return name + " differs near byte " + std::to_string(mismatch.offset);
    }
    return {};
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

}  // namespace brindlecast::bench
