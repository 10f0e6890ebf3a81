#include "net/partial_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace brindlecast {
namespace {

namespace fs = std::filesystem;

class PartialFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brindlecast-partial-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        target_ = (dir_ / "clip.mp4").string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) found.insert(entry.path().filename());
        return found;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
    std::string target_;
};

TEST_F(PartialFileTest, KeepsTheBodyAndItsValidatorsForTheNextOpening) {
    const PartialValidators validators{"http://h/v/clip.mp4", 123456, "\"etag-1\"",
                                       "Sat, 12 Dec 2026 10:00:00 GMT"};
    {
        PartialFile part;
        ASSERT_EQ(part.open(target_), PartialFile::OpenResult::opened);
        EXPECT_EQ(part.stored_validators(), PartialValidators{});
        ASSERT_TRUE(part.store_validators(validators));
        ASSERT_TRUE(part.append("abc", 3));
    }
    EXPECT_EQ(names(), (std::set<std::string>{"clip.mp4.part", "clip.mp4.part.meta"}));
    PartialFile again;
    ASSERT_EQ(again.open(target_), PartialFile::OpenResult::opened);
    EXPECT_EQ(again.stored_validators(), validators);
    EXPECT_EQ(again.size(), 3);
    ASSERT_TRUE(again.append("de", 2));  // written behind what was there
    EXPECT_EQ(read(again.path()), "abcde");

    ASSERT_TRUE(again.restart());
    EXPECT_EQ(again.size(), 0);
    EXPECT_EQ(again.stored_validators(), PartialValidators{});
    ASSERT_TRUE(again.append("x", 1));
    EXPECT_EQ(read(again.path()), "x");
}

TEST_F(PartialFileTest, ASidecarThatIsNotOursNamesNothing) {
    for (const char* content : {"", "address http://h/x\n", "brindlecast partial file 1\ntotal 12x\n"}) {
        SCOPED_TRACE(content);
        std::ofstream(target_ + ".part.meta") << content;
        PartialFile part;
        ASSERT_EQ(part.open(target_), PartialFile::OpenResult::opened);
        EXPECT_TRUE(part.stored_validators().address.empty());
    }
}

TEST_F(PartialFileTest, OnlyOneWriterAtATime) {
    PartialFile first;
    ASSERT_EQ(first.open(target_), PartialFile::OpenResult::opened);
    ASSERT_TRUE(first.append("abc", 3));
    {
        PartialFile second;
        EXPECT_EQ(second.open(target_), PartialFile::OpenResult::busy);
    }
    EXPECT_EQ(read(first.path()), "abc");
    first.remove();
    EXPECT_TRUE(names().empty());
    PartialFile third;
    EXPECT_EQ(third.open(target_), PartialFile::OpenResult::opened);
}

TEST_F(PartialFileTest, CommitReplacesTheTargetAndClearsWhatWasLeftBeside) {
    std::ofstream(target_) << "an earlier download";
    for (const char* old : {"clip.mp4.part1a2b3c4d", "clip.mp4.partdeadbeef"}) {
        std::ofstream(dir_ / old) << "left by a killed run";
    }
    // Not of the old form, or of another target: these stay.
    for (const char* other : {"clip.mp4.partXYZ12345", "clip.mp4.part1a2b3c4", "other.mp4.part1a2b3c4d"}) {
        std::ofstream(dir_ / other) << "not ours";
    }
    PartialFile part;
    ASSERT_EQ(part.open(target_), PartialFile::OpenResult::opened);
    ASSERT_TRUE(part.store_validators({"http://h/x", 5, "", ""}));
    ASSERT_TRUE(part.append("hello", 5));
    ASSERT_TRUE(part.commit());
    EXPECT_EQ(read(target_), "hello");
    EXPECT_EQ(names(), (std::set<std::string>{"clip.mp4", "clip.mp4.partXYZ12345",
                                              "clip.mp4.part1a2b3c4", "other.mp4.part1a2b3c4d"}));
}

TEST_F(PartialFileTest, FailsToOpenInAMissingFolder) {
    PartialFile part;
    EXPECT_EQ(part.open((dir_ / "missing" / "clip.mp4").string()), PartialFile::OpenResult::failed);
    EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace brindlecast
