/*
 * Tests PartialFile, which keeps a download's body in target plus ".part" beside a ".part.meta"
 * sidecar that holds its validators, and tests the sidecar's text format. Each fixture test works
 * in a fresh temporary folder and checks the folder's names and contents afterwards. The
 * behaviours covered are: reopening resumes the stored body and validators, a second open of the
 * same target is busy, and commit moves the body onto the target. Links, folders, FIFOs and files
 * swapped in by others are refused or left untouched. The Sidecar tests exercise format_sidecar
 * and parse_sidecar without the disk.
 */
#include "net/partial_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "planted_files.h"

namespace brindlecast {
namespace {

namespace fs = std::filesystem;

class PartialFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so on success pattern holds the new
        // folder's name.
        char pattern[] = "/tmp/brindlecast-partial-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        target_ = (dir_ / "clip.mp4").string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // This lists only the entries directly in dir_, so a test can compare the whole folder and
    // catch a leftover or stray file.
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

// The scoped PartialFile closes before the second open, which reads back size 3 and the stored
// validators. restart then empties both the body and the validators.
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

// An empty file, a file without the heading, and a bad total must each still open, with the
// sidecar read as naming no address.
TEST_F(PartialFileTest, ASidecarThatIsNotOursNamesNothing) {
    for (const char* content : {"", "address http://h/x\n", "brindlecast partial file 1\ntotal 12x\n"}) {
        SCOPED_TRACE(content);
        // Each round's ofstream truncates the sidecar, so each content replaces the previous one.
        std::ofstream(target_ + ".part.meta") << content;
        PartialFile part;
        ASSERT_EQ(part.open(target_), PartialFile::OpenResult::opened);
        EXPECT_TRUE(part.stored_validators().address.empty());
    }
}

// second is refused and destroyed while first stays open, and first's body must survive that.
// After remove the folder is empty and the target opens again.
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

// The cases that commit must delete are .part followed by exactly eight hex digits, and
// .part.meta- followed by eight hex digits. The names that survive have non-hex characters, seven
// digits, another target, or four digits. The sidecar stored before commit is gone as well.
TEST_F(PartialFileTest, CommitReplacesTheTargetAndClearsWhatWasLeftBeside) {
    std::ofstream(target_) << "an earlier download";
    for (const char* old : {"clip.mp4.part1a2b3c4d", "clip.mp4.partdeadbeef",
                            "clip.mp4.part.meta-89abcdef"}) {
        std::ofstream(dir_ / old) << "left by a killed run";
    }
    // Not of the old form, or of another target: these stay.
    for (const char* other : {"clip.mp4.partXYZ12345", "clip.mp4.part1a2b3c4", "other.mp4.part1a2b3c4d",
                              "clip.mp4.part.meta-0123"}) {
        std::ofstream(dir_ / other) << "not ours";
    }
    PartialFile part;
    ASSERT_EQ(part.open(target_), PartialFile::OpenResult::opened);
    ASSERT_TRUE(part.store_validators({"http://h/x", 5, "", ""}));
    ASSERT_TRUE(part.append("hello", 5));
    ASSERT_TRUE(part.commit());
    EXPECT_EQ(read(target_), "hello");
    EXPECT_EQ(names(), (std::set<std::string>{"clip.mp4", "clip.mp4.partXYZ12345", "clip.mp4.part1a2b3c4",
                                              "other.mp4.part1a2b3c4d", "clip.mp4.part.meta-0123"}));
}

// The missing folder is not created either.
TEST_F(PartialFileTest, FailsToOpenInAMissingFolder) {
    PartialFile part;
    EXPECT_EQ(part.open((dir_ / "missing" / "clip.mp4").string()), PartialFile::OpenResult::failed);
    EXPECT_TRUE(names().empty());
}

// lstat reads the entry itself rather than what a link points to, so a planted link keeps its own
// inode. A failed lstat gives 0.
ino_t inode_of(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Each kind of plant, at .part and at .part.meta, must make open return not_a_file and leave the
// folder listing, the entry's type, inode and link text, and the victim's contents unchanged. The
// hard link is a regular file that shares the victim's inode.
TEST_F(PartialFileTest, ALinkOrAnotherKindOfFileInPlaceIsRefusedAndLeftAsItIs) {
    const fs::path victim = dir_ / "notes.txt";
    std::vector<testing::PlantedFile> plants = testing::planted_files(victim);
    plants.push_back({"a link to nowhere", [&](const fs::path& at) { fs::create_symlink(dir_ / "nowhere", at); }});
    plants.push_back({"a second name of another file", [&](const fs::path& at) { fs::create_hard_link(victim, at); }});
    for (const char* suffix : {".part", ".part.meta"}) {
        for (const testing::PlantedFile& plant : plants) {
            SCOPED_TRACE(std::string(suffix) + ": " + plant.label);
            // victim is rewritten each round because the round ends by removing it, and the link
            // plants need it to exist.
            std::ofstream(victim) << "the user's own notes";
            const fs::path at = target_ + suffix;
            plant.make(at);
            const auto before = names();
            const auto kind = fs::symlink_status(at).type();
            const ino_t inode = inode_of(at);
            const fs::path link = fs::is_symlink(at) ? fs::read_symlink(at) : fs::path();
            {
                PartialFile part;
                EXPECT_EQ(part.open(target_), PartialFile::OpenResult::not_a_file);
            }
            EXPECT_EQ(names(), before);
            EXPECT_EQ(fs::symlink_status(at).type(), kind);
            EXPECT_EQ(inode_of(at), inode);
            if (!link.empty()) {
                EXPECT_EQ(fs::read_symlink(at), link);
            }
            EXPECT_EQ(read(victim), "the user's own notes");
            fs::remove(at);
            fs::remove(victim);
        }
    }
}

TEST_F(PartialFileTest, APartialFileReplacedBeforeTheLockIsNotTheOneTaken) {
    // Between the open and the lock another process ends its own download of
    // the same target: the file just opened becomes the target itself.
    std::ofstream(target_ + ".part") << "their whole body";
    bool played = false;
    // std::exchange lets the hook act only on its first call, so only the first attempt is
    // disturbed.
    PartialFile part([&] {
        if (!std::exchange(played, true)) fs::rename(target_ + ".part", target_);
    });
    ASSERT_EQ(part.open(target_), PartialFile::OpenResult::opened);
    EXPECT_EQ(part.size(), 0);  // a new partial file, not the target
    ASSERT_TRUE(part.append("ours", 4));
    EXPECT_EQ(read(target_), "their whole body");
    ASSERT_TRUE(part.commit());
    EXPECT_EQ(read(target_), "ours");

    // One that is replaced every time is given up.
    fs::remove(target_);
    // This hook swaps in another file on every call, so open ends as failed, keeping the other
    // file and making no target.
    PartialFile always([&] {
        fs::rename(target_ + ".part", dir_ / "moved");
        std::ofstream(target_ + ".part") << "someone else's";
    });
    EXPECT_EQ(always.open(target_), PartialFile::OpenResult::failed);
    EXPECT_EQ(read(target_ + ".part"), "someone else's");
    EXPECT_FALSE(fs::exists(target_));
}

// After the rename, the name .part leads to a file this PartialFile did not write. commit must
// refuse, and the earlier target stays.
TEST_F(PartialFileTest, ACommitWhoseNameLeadsToAnotherFileMovesNothing) {
    std::ofstream(target_) << "an earlier download";
    PartialFile part;
    ASSERT_EQ(part.open(target_), PartialFile::OpenResult::opened);
    ASSERT_TRUE(part.append("ours", 4));
    fs::rename(target_ + ".part", dir_ / "moved.part");
    std::ofstream(target_ + ".part") << "someone else's";
    EXPECT_FALSE(part.commit());
    EXPECT_EQ(read(target_), "an earlier download");
    EXPECT_EQ(read(target_ + ".part"), "someone else's");
    // Nor does removing it take the other file.
    part.remove();
    EXPECT_EQ(read(target_ + ".part"), "someone else's");
}

// Each store writes a new file over the sidecar's name, so the inode changes and no other name
// remains in the folder.
TEST_F(PartialFileTest, TheSidecarIsReplacedByRenamingNeverRewritten) {
    PartialFile part;
    ASSERT_EQ(part.open(target_), PartialFile::OpenResult::opened);
    ASSERT_TRUE(part.store_validators({"http://h/x", 5, "\"a\"", ""}));
    const ino_t first = inode_of(target_ + ".part.meta");
    ASSERT_TRUE(part.store_validators({"http://h/x", 5, "\"b\"", ""}));
    EXPECT_NE(inode_of(target_ + ".part.meta"), first);
    EXPECT_EQ(part.stored_validators().etag, "\"b\"");
    EXPECT_EQ(names(), (std::set<std::string>{"clip.mp4.part", "clip.mp4.part.meta"}));

    // A link planted in its place once the download runs is replaced, and
    // what it pointed at is not written.
    const fs::path victim = dir_ / "notes.txt";
    std::ofstream(victim) << "the user's own notes";
    // The sidecar is swapped for a link to victim.
    fs::remove(target_ + ".part.meta");
    fs::create_symlink(victim, target_ + ".part.meta");
    EXPECT_EQ(part.stored_validators(), PartialValidators{});  // not read through the link
    ASSERT_TRUE(part.store_validators({"http://h/x", 5, "\"c\"", ""}));
    EXPECT_FALSE(fs::is_symlink(target_ + ".part.meta"));
    EXPECT_EQ(read(victim), "the user's own notes");

    // One too large to be ours names nothing.
    std::ofstream(target_ + ".part.meta") << "brindlecast partial file 1\naddress http://h/x\n"
                                          << std::string(kMaxSidecarBytes, '#');
    // kMaxSidecarBytes of filler after a valid start pushes the file past the size a sidecar may
    // have.
    EXPECT_EQ(part.stored_validators(), PartialValidators{});
}

// A line feed in a value makes format_sidecar refuse, while a carriage return in the etag
// round-trips. parse_sidecar needs the version-1 heading and a non-empty address, each known key
// at most once, and a whole-number total of -1 or more. It skips unknown lines and reads a missing
// total as -1.
TEST(Sidecar, ReadsBackWhatItWroteAndNothingElse) {
    const PartialValidators validators{"http://h/v/clip.mp4", 123456, "W/\"x\ry\"", "Sat, 12 Dec 2026"};
    const auto text = format_sidecar(validators);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(parse_sidecar(*text), validators);
    EXPECT_FALSE(format_sidecar({"http://h/x", 5, "a\ntotal 7", ""}).has_value());

    const std::string head = "brindlecast partial file 1\n";
    const struct Case {
        const char* label;
        std::string text;
        std::optional<PartialValidators> read;
    } cases[] = {
        {"empty", "", std::nullopt},
        {"no heading", "address http://h/x\ntotal 5\n", std::nullopt},
        {"another heading", "brindlecast partial file 3\naddress http://h/x\n", std::nullopt},
        {"no address", head + "total 5\n", std::nullopt},
        {"an empty address", head + "address \n", std::nullopt},
        {"the least", head + "address http://h/x\n", PartialValidators{"http://h/x", -1, "", ""}},
        {"no final line feed", head + "address http://h/x\ntotal 5",
         PartialValidators{"http://h/x", 5, "", ""}},
        {"lines of a later version", head + "address http://h/x\nheld 0-99\nnote\n",
         PartialValidators{"http://h/x", -1, "", ""}},
        {"a second address", head + "address http://h/x\naddress http://evil/y\n", std::nullopt},
        {"a second total", head + "address http://h/x\ntotal 5\ntotal 9\n", std::nullopt},
        {"a second etag", head + "address http://h/x\netag a\netag b\n", std::nullopt},
        {"a total below -1", head + "address http://h/x\ntotal -2\n", std::nullopt},
        {"a total with more", head + "address http://h/x\ntotal 12x\n", std::nullopt},
        {"a total too large", head + "address http://h/x\ntotal 99999999999999999999\n", std::nullopt},
        {"too large", head + "address http://h/x\n" + std::string(kMaxSidecarBytes, '#'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parse_sidecar(c.text), c.read);
    }
}

// Expected values go through the same merging as the parsed ones.
HeldRanges holding(std::initializer_list<ByteRange> ranges) {
    HeldRanges held;
    for (const ByteRange& range : ranges) held.add(range);
    return held;
}

// Held ranges make it version 2 and are written inclusive, one line each, in order. The empty
// last-modified is still written. Formatting refuses ranges when the total is -1 or when a range
// ends past the total, whereas {5,10} ending exactly at 10 is accepted.
TEST(Sidecar, HeldRangesReadBackAndNothingElse) {
    PartialValidators validators{"http://h/v/clip.mp4", 1000, "\"e\"", "", holding({{0, 100}, {500, 600}})};
    const auto text = format_sidecar(validators);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "brindlecast partial file 2\naddress http://h/v/clip.mp4\ntotal 1000\netag \"e\"\n"
                     "last-modified \nheld 0-99\nheld 500-599\n");
    EXPECT_EQ(parse_sidecar(*text), validators);
    // Nothing held yet is a form of its own.
    validators.held = HeldRanges();
    EXPECT_EQ(parse_sidecar(*format_sidecar(validators)), validators);
    // Ranges need a known total, and must lie within it.
    EXPECT_FALSE(format_sidecar({"http://h/x", -1, "", "", holding({{0, 10}})}).has_value());
    EXPECT_FALSE(format_sidecar({"http://h/x", 10, "", "", holding({{5, 11}})}).has_value());
    EXPECT_TRUE(format_sidecar({"http://h/x", 10, "", "", holding({{5, 10}})}).has_value());

    // Held lines are read only under a known total, each within it, increasing and not touching,
    // because merged ranges are what gets written.
    const std::string head = "brindlecast partial file 2\naddress http://h/x\n";
    const struct Case {
        const char* label;
        std::string text;
        std::optional<HeldRanges> held;  // nullopt: not read
    } cases[] = {
        {"no range", head + "total 100\n", HeldRanges()},
        {"two ranges", head + "total 100\nheld 0-9\nheld 20-29\n", holding({{0, 10}, {20, 30}})},
        {"the whole", head + "total 100\nheld 0-99\n", holding({{0, 100}})},
        {"no total", head + "held 0-9\n", std::nullopt},
        {"an unknown total", head + "total -1\nheld 0-9\n", std::nullopt},
        {"beyond the total", head + "total 100\nheld 90-100\n", std::nullopt},
        {"far beyond the total", head + "total 100\nheld 200-300\n", std::nullopt},
        {"out of order", head + "total 100\nheld 20-29\nheld 0-9\n", std::nullopt},
        {"overlapping", head + "total 100\nheld 0-9\nheld 5-19\n", std::nullopt},
        {"touching: written merged", head + "total 100\nheld 0-9\nheld 10-19\n", std::nullopt},
        {"the same twice", head + "total 100\nheld 0-9\nheld 0-9\n", std::nullopt},
        {"reversed", head + "total 100\nheld 9-0\n", std::nullopt},
        {"no range at all", head + "total 100\nheld \n", std::nullopt},
        {"a signed range", head + "total 100\nheld -1-9\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto read = parse_sidecar(c.text);
        ASSERT_EQ(read.has_value(), c.held.has_value());
        if (read) {
            EXPECT_EQ(read->held, c.held);
        }
    }
}

}  // namespace
}  // namespace brindlecast
