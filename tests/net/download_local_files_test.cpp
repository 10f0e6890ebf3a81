// What a download does with the files beside its target: a link or another
// kind of file planted as its partial file or sidecar, a sidecar that cannot
// be written, a target that cannot be replaced at the end.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "folder_contents.h"
#include "net/download.h"
#include "planted_files.h"
#include "raw_http_server.h"
#include "recorders.h"
#include "resource_server.h"
#include "text/cp936.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::RawHttpServer;
using testing::read_file;
using testing::resource_bytes;
using testing::ResourceServer;

constexpr std::int64_t kSize = 50000;

class DownloadLocalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brindlecast-local-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        settings_.notifier = &notifier_;
        settings_.net.limits.first_retry_wait = std::chrono::milliseconds(1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    int download(const std::string& origin) {
        return download_with_progress(origin + "/v/clip.mp4", utf8_to_cp936(target().string()), {}, 0,
                                      true, settings_);
    }
    fs::path target() const { return dir_ / "clip.mp4"; }
    std::string notice() const {
        return notifier_.notices.size() == 1 ? cp936_to_utf8(notifier_.notices[0].text) : "";
    }

    // A whole resource, after the handler's own deed on the local folder.
    static RawHttpServer::Handler serving_after(std::function<void()> deed) {
        return [deed = std::move(deed)](int socket, const std::string&) {
            deed();
            RawHttpServer::send_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) +
                                                "\r\nETag: \"e\"\r\nConnection: close\r\n\r\n" +
                                                resource_bytes(0, kSize));
        };
    }

    fs::path dir_;
    testing::RecordingNotifier notifier_;
    DownloadSettings settings_;
};

TEST_F(DownloadLocalFiles, ALinkOrOtherFilePlantedBesideTheTargetIsRefusedAndLeftAlone) {
    const fs::path victim = dir_ / "notes.txt";
    ResourceServer server{ResourceServer::Script(kSize)};
    for (const char* suffix : {".part", ".part.meta"}) {
        for (const testing::PlantedFile& plant : testing::planted_files(victim)) {
            SCOPED_TRACE(std::string(suffix) + ": " + plant.label);
            notifier_.notices.clear();
            std::ofstream(victim) << "the user's own notes";
            const fs::path at = target().string() + suffix;
            plant.make(at);
            const auto kind = fs::symlink_status(at).type();
            EXPECT_EQ(download(server.origin()), -1);
            EXPECT_EQ(notice(), "不能打开本地的文件!");
            EXPECT_EQ(fs::symlink_status(at).type(), kind);
            if (kind == fs::file_type::symlink) {
                EXPECT_EQ(fs::read_symlink(at), victim);
            }
            EXPECT_EQ(read_file(victim), "the user's own notes");
            EXPECT_EQ(names_in(dir_), (std::set<std::string>{"notes.txt", at.filename().string()}));
            fs::remove(at);
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadLocalFiles, ASidecarThatCannotBeWrittenEndsTheDownloadAndLosesNothing) {
    std::ofstream(target()) << "an earlier download";
    const fs::path sidecar = target().string() + ".part.meta";
    // Once the download runs, a folder takes the sidecar's name: the new
    // sidecar cannot be renamed into place.
    RawHttpServer server(serving_after([&] {
        fs::create_directory(sidecar);
        std::ofstream(sidecar / "kept") << "theirs";
    }));
    EXPECT_EQ(download(server.origin()), -1);
    EXPECT_EQ(notice(), "写本地的文件出错!");
    EXPECT_EQ(read_file(target()), "an earlier download");
    EXPECT_EQ(read_file(sidecar / "kept"), "theirs");
    // No partial file without a sidecar, and no half-written sidecar left.
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"clip.mp4", "clip.mp4.part.meta"}));
}

TEST_F(DownloadLocalFiles, AFailedRenameAtTheEndKeepsTheWholeBodyForTheNextRun) {
    // A folder with something in it takes the target's name mid-download.
    RawHttpServer server(serving_after([&] {
        fs::create_directory(target());
        std::ofstream(target() / "kept") << "theirs";
    }));
    EXPECT_EQ(download(server.origin()), -1);
    EXPECT_EQ(notice(), "写本地的文件出错!");
    EXPECT_EQ(read_file(target() / "kept"), "theirs");
    EXPECT_EQ(read_file(target().string() + ".part"), resource_bytes(0, kSize));
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"clip.mp4", "clip.mp4.part", "clip.mp4.part.meta"}));
}

}  // namespace
}  // namespace brindlecast
