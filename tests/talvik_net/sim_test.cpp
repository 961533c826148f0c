// The simulated libwavren and libbmcplat.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/bmcplat.h>
#include <platform/wavren.h>

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file, so a missing
// file shows up as a failed comparison with the expected text.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names come in readdir order, which is unspecified, so the tests compare only lists of one
// name. A directory that cannot be opened gives an empty list. The list is complete before it is
// returned, so TearDown can unlink entries without disturbing an open directory stream.
std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return out;
    }
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            out.push_back(name);
        }
    }
    closedir(d);
    return out;
}

class Wavren : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/wavren-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
        conf_ = root_ + "/conf";
        ASSERT_EQ(mkdir(conf_.c_str(), 0755), 0);
        setenv("WAVREN_ROOT", root_.c_str(), 1);
        // A value inherited from the environment would replace the default mask of 0xffff that the
        // round-trip test expects.
        unsetenv("WAVREN_ENABLED");
    }
    void TearDown() override {
        // rmdir removes only empty directories, so the order is inside out: the files in conf_,
        // conf_ itself, whatever is left in root_ (such as the "old" link), then root_.
        for (const std::string &e : entries(conf_)) {
            unlink((conf_ + "/" + e).c_str());
        }
        rmdir(conf_.c_str());
        for (const std::string &e : entries(root_)) {
            unlink((root_ + "/" + e).c_str());
        }
        rmdir(root_.c_str());
        unsetenv("WAVREN_ROOT");
        unsetenv("WAVREN_ENABLED");
    }
    std::string status_file() const { return conf_ + "/preserve-status"; }

    std::string root_;
    std::string conf_;
};

TEST_F(Wavren, SixteenGroupsWithTheirOwnSelectors) {
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(VEL_PreserveConf[n].selector, n);
        EXPECT_GT(strnlen(VEL_PreserveConf[n].confname, sizeof VEL_PreserveConf[n].confname), 0u);
    }
}

TEST_F(Wavren, StatusRoundTripsThroughTheFile) {
    uint16_t mask = 0;
    // The stored status is the return value and the enabled mask is the output argument. A missing
    // file counts as status 0, not as a failure, and mask starts at 0 so that 0xffff proves it was
    // written.
    EXPECT_EQ(GetAllPreserveStatus(&mask, "/conf/"), 0);  // nothing stored yet
    EXPECT_EQ(mask, 0xffff);

    EXPECT_EQ(SetAllPreserveStatus(0x1234, "/conf/"), 0);
    EXPECT_EQ(read_file(status_file()), "0x1234\n");
    EXPECT_EQ(entries(conf_), std::vector<std::string>{"preserve-status"});  // no temporary left
    mask = 0;
    EXPECT_EQ(GetAllPreserveStatus(&mask, "/conf/"), 0x1234);
    // The directory may be named without its trailing slash.
    EXPECT_EQ(GetAllPreserveStatus(&mask, "/conf"), 0x1234);

    // The variable changes only the mask: 0x0005 enables bits 0 and 2, while the returned status
    // still comes from the file.
    setenv("WAVREN_ENABLED", "0x0005", 1);
    mask = 0;
    EXPECT_EQ(GetAllPreserveStatus(&mask, "/conf/"), 0x1234);
    EXPECT_EQ(mask, 0x0005);
}

TEST_F(Wavren, ReplacesTheFileInsteadOfRewritingIt) {
    ASSERT_EQ(SetAllPreserveStatus(0x0001, "/conf/"), 0);
    // A second hard link keeps the first file's inode reachable. Rewriting in place would show
    // 0x0002 through this link too; putting a new file under the name leaves 0x0001 here.
    const std::string old_link = root_ + "/old";
    ASSERT_EQ(link(status_file().c_str(), old_link.c_str()), 0);
    ASSERT_EQ(SetAllPreserveStatus(0x0002, "/conf/"), 0);
    // The old file is untouched: readers see either the old or the new file.
    EXPECT_EQ(read_file(old_link), "0x0001\n");
    EXPECT_EQ(read_file(status_file()), "0x0002\n");
    struct stat st;
    ASSERT_EQ(stat(status_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(Wavren, FailuresAreReported) {
    uint16_t mask = 0;
    for (const char *bad : {"garbage\n", "0x10000\n", "", "0x12 trailing\n"}) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read back. 0x10000 is one more than a uint16_t holds, and an empty
        // file is an error although a missing one is not.
        std::ofstream(status_file()) << bad;
        EXPECT_EQ(GetAllPreserveStatus(&mask, "/conf/"), -1) << bad;
        EXPECT_EQ(mask, 0) << "the mask is left alone";
    }
    EXPECT_EQ(SetAllPreserveStatus(1, "/missing/"), -1);
    // The failed store neither created the missing directory nor left a temporary file beside
    // conf.
    EXPECT_EQ(entries(root_), std::vector<std::string>{"conf"});
    EXPECT_EQ(GetAllPreserveStatus(nullptr, "/conf/"), -1);
    EXPECT_EQ(GetAllPreserveStatus(&mask, nullptr), -1);
    EXPECT_EQ(SetAllPreserveStatus(1, nullptr), -1);
}

// A result of 0 means present and -1 absent. An empty list or "x" must not pass for partition 0,
// "1,x" still matches 1 ahead of its bad item, and a negative number is matched like any other.
TEST(Bmcplat, SdCardFromTheConfiguredPartitions) {
    struct Case {
        const char *partitions;  // nullptr: unset
        int partition;
        int want;
    } cases[] = {
        {nullptr, 0, -1}, {"", 0, -1},  {"2", 2, 0},   {"2", 3, -1},  {"1,3", 3, 0}, {"1,3", 1, 0},
        {"1,3", 2, -1},   {"x", 0, -1}, {"1,x", 1, 0}, {"1,", 2, -1}, {"-1", -1, 0},
    };
    for (const Case &c : cases) {
        if (c.partitions == nullptr) {
            unsetenv("BMCPLAT_SD_PARTITIONS");
        } else {
            setenv("BMCPLAT_SD_PARTITIONS", c.partitions, 1);
        }
        EXPECT_EQ(IsSDCardPresent(c.partition), c.want)
            << (c.partitions ? c.partitions : "(unset)") << " " << c.partition;
    }
    unsetenv("BMCPLAT_SD_PARTITIONS");
}

// Needs a system with /proc mounted. A trailing slash makes no difference, and /proc/self shows
// that a path below a mount point is not one itself.
TEST(Bmcplat, MountPointsOfTheRealTable) {
    unsetenv("BMCPLAT_ROOT");
    struct Case {
        const char *path;
        int want;
    } cases[] = {
        {"/proc", 1}, {"/proc/", 1}, {"/", 1}, {"/proc/self", 0}, {"/nonexistent-bmcplat", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsMounted(c.path, 0), c.want) << c.path;
    }
    EXPECT_EQ(IsMounted(nullptr, 0), 0);
    setenv("BMCPLAT_ROOT", "/nonexistent-bmcplat", 1);
    EXPECT_EQ(IsMounted("/proc", 0), 0);
    unsetenv("BMCPLAT_ROOT");
}

}  // namespace
