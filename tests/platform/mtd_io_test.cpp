// The flash I/O unit against a regular file standing in for an MTD device,
// and a made-up sysfs tree for the lookup by name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "mtd_io.h"
#include "test_util.h"

namespace {
constexpr uint32_t kBlock = 4096;

class MtdIo : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.file("flash image");
        // A pattern, so that an erase or a write out of place shows.
        std::string bytes(8 * kBlock, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(i * 7 + 1);
        }
        testutil::write_file(path_, bytes);
        before_ = bytes;
        ASSERT_EQ(mtd_io_open(&dev_, path_.c_str(), kBlock, 1), 0) << dev_.reason;
    }
    void TearDown() override { mtd_io_close(&dev_); }
    std::string contents() const { return testutil::read_file(path_); }

    testutil::TempDir dir_;
    std::string path_, before_;
    mtd_io dev_{};
};

TEST_F(MtdIo, FileTakesItsLengthAndTheGivenEraseSize) {
    EXPECT_EQ(dev_.size, 8u * kBlock);
    EXPECT_EQ(dev_.erase_size, kBlock);
    EXPECT_EQ(dev_.is_file, 1);
}

TEST(MtdIoOpen, RefusesWhatIsNoFlash) {
    testutil::TempDir dir;
    testutil::write_file(dir.file("odd"), std::string(kBlock + 1, 'x'));
    struct Case {
        std::string path;
        uint32_t erase_size;
        int error;
        const char *reason;
    } cases[] = {
        {dir.file("missing"), kBlock, -ENOENT, "open of "},
        {dir.file("odd"), kBlock, -EINVAL, "not whole blocks of 4096"},
        {dir.file("odd"), 0, -EINVAL, "not whole blocks of 0"},
        // A character device that is no MTD device answers no MEMGETINFO
        // (ENOTTY from the kernel, ENOSYS from a user-mode emulator).
        {"/dev/null", kBlock, 0, "MEMGETINFO on /dev/null"},
    };
    for (const auto &c : cases) {
        mtd_io dev{};
        const int rc = mtd_io_open(&dev, c.path.c_str(), c.erase_size, 1);
        if (c.error != 0) {
            EXPECT_EQ(rc, c.error) << c.path;
        } else {
            EXPECT_TRUE(rc == -ENOTTY || rc == -ENOSYS) << rc;
        }
        EXPECT_NE(std::string(dev.reason).find(c.reason), std::string::npos) << dev.reason;
        EXPECT_EQ(dev.fd, -1);
        mtd_io_close(&dev);
    }
}

TEST_F(MtdIo, EraseFillsWholeBlocksOnly) {
    ASSERT_EQ(mtd_io_erase(&dev_, 2 * kBlock, 3 * kBlock), 0) << dev_.reason;
    std::string want = before_;
    want.replace(2 * kBlock, 3 * kBlock, std::string(3 * kBlock, '\xff'));
    EXPECT_EQ(contents(), want);
    EXPECT_EQ(mtd_io_compare(&dev_, 2 * kBlock, nullptr, 3 * kBlock, nullptr), 0);

    struct Case {
        uint64_t offset, length;
        const char *reason;
    } refused[] = {
        {1, kBlock, "not whole blocks"},
        {0, kBlock + 1, "not whole blocks"},
        {7 * kBlock, 2 * kBlock, "beyond"},
        {UINT64_MAX - kBlock + 1, kBlock, "beyond"},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(mtd_io_erase(&dev_, c.offset, c.length), -EINVAL) << c.offset;
        EXPECT_NE(std::string(dev_.reason).find(c.reason), std::string::npos) << dev_.reason;
    }
    EXPECT_EQ(contents(), want);
}

TEST_F(MtdIo, WriteReadCompare) {
    const std::string data = "image bytes";
    ASSERT_EQ(mtd_io_write(&dev_, 100, data.data(), data.size()), 0) << dev_.reason;
    std::string back(data.size(), '\0');
    ASSERT_EQ(mtd_io_read(&dev_, 100, back.data(), back.size()), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(mtd_io_compare(&dev_, 100, data.data(), data.size(), nullptr), 0);

    uint64_t at = 0;
    const std::string other = "image bytez";
    EXPECT_EQ(mtd_io_compare(&dev_, 100, other.data(), other.size(), &at), -EBADMSG);
    EXPECT_EQ(at, 110u);
    EXPECT_NE(std::string(dev_.reason).find("differs at 0x6e"), std::string::npos) << dev_.reason;
    // Not erased where the pattern is.
    EXPECT_EQ(mtd_io_compare(&dev_, 0, nullptr, kBlock, &at), -EBADMSG);
    EXPECT_EQ(at, 0u);

    EXPECT_EQ(mtd_io_write(&dev_, 8 * kBlock - 2, data.data(), data.size()), -EINVAL);
    EXPECT_EQ(mtd_io_read(&dev_, 8 * kBlock, back.data(), 1), -EINVAL);
    EXPECT_EQ(mtd_io_compare(&dev_, 8 * kBlock - 1, nullptr, 2, nullptr), -EINVAL);
}

TEST_F(MtdIo, CompareSpansSeveralReadBuffers) {
    // Larger than the unit's read buffer, with the difference in the last.
    testutil::write_file(path_, std::string(32 * kBlock, 'a'));
    mtd_io_close(&dev_);
    ASSERT_EQ(mtd_io_open(&dev_, path_.c_str(), kBlock, 1), 0);
    std::string want(32 * kBlock, 'a');
    EXPECT_EQ(mtd_io_compare(&dev_, 0, want.data(), want.size(), nullptr), 0);
    want[want.size() - 1] = 'b';
    uint64_t at = 0;
    EXPECT_EQ(mtd_io_compare(&dev_, 0, want.data(), want.size(), &at), -EBADMSG);
    EXPECT_EQ(at, want.size() - 1);
}

TEST_F(MtdIo, ProgramErasesTheBlocksItTouches) {
    const std::string data(kBlock + 10, 'I');
    ASSERT_EQ(mtd_io_program(&dev_, 3 * kBlock, data.data(), data.size()), 0) << dev_.reason;
    std::string want = before_;
    want.replace(3 * kBlock, 2 * kBlock, data + std::string(kBlock - 10, '\xff'));
    EXPECT_EQ(contents(), want);
    EXPECT_EQ(mtd_io_round_up(&dev_, data.size()), 2u * kBlock);
    EXPECT_EQ(mtd_io_round_up(&dev_, 2 * kBlock), 2u * kBlock);
    EXPECT_EQ(mtd_io_round_up(&dev_, 0), 0u);

    EXPECT_EQ(mtd_io_program(&dev_, 7 * kBlock, data.data(), data.size()), -EINVAL);
    EXPECT_EQ(mtd_io_program(&dev_, 10, data.data(), 1), -EINVAL);
    EXPECT_EQ(contents(), want);
}

TEST(MtdIoReadOnly, WriteAndEraseFailWithTheReason) {
    testutil::TempDir dir;
    testutil::write_file(dir.file("f"), std::string(2 * kBlock, 'x'));
    mtd_io dev{};
    ASSERT_EQ(mtd_io_open(&dev, dir.file("f").c_str(), kBlock, 0), 0);
    EXPECT_EQ(mtd_io_write(&dev, 0, "y", 1), -EBADF);
    EXPECT_NE(std::string(dev.reason).find("write of 0x0+0x1 on "), std::string::npos)
        << dev.reason;
    EXPECT_EQ(mtd_io_erase(&dev, 0, kBlock), -EBADF);
    EXPECT_NE(std::string(dev.reason).find("erase of 0x0+0x1000 on "), std::string::npos)
        << dev.reason;
    mtd_io_close(&dev);
    EXPECT_EQ(testutil::read_file(dir.file("f")), std::string(2 * kBlock, 'x'));
}

TEST(MtdIoFind, ByNameInTheSysfsTree) {
    testutil::TempDir dir;
    const std::string root = dir.file("sys root");
    auto device = [&](const std::string &entry, const std::string &name) {
        const std::string d = root + "/class/mtd/" + entry;
        ASSERT_EQ(std::system(("mkdir -p '" + d + "'").c_str()), 0);
        testutil::write_file(d + "/name", name + "\n");
    };
    device("mtd0", "u-boot");
    device("mtd0ro", "kernel");  // the read-only twin is no device to open
    device("mtd2", "kernel");
    device("mtd11", "pnor");
    device("mtd12", "pnor");
    device("mtdx", "rofs");
    struct Case {
        const char *name;
        int result;
    } cases[] = {{"u-boot", 0}, {"kernel", 2}, {"pnor", 11}, {"rofs", -ENOENT}, {"kern", -ENOENT}};
    for (const auto &c : cases) {
        char reason[MTD_IO_REASON_SIZE] = "";
        EXPECT_EQ(mtd_io_find(root.c_str(), c.name, reason, sizeof reason), c.result) << c.name;
        if (c.result < 0) {
            EXPECT_NE(std::string(reason).find(std::string("no MTD device named \"") + c.name),
                      std::string::npos)
                << reason;
        }
    }
    char reason[MTD_IO_REASON_SIZE] = "";
    EXPECT_EQ(mtd_io_find(dir.file("none").c_str(), "pnor", reason, sizeof reason), -ENOENT);
    EXPECT_NE(std::string(reason).find("no MTD devices ("), std::string::npos) << reason;

    char path[MTD_IO_PATH_SIZE];
    mtd_io_device_path(11, path, sizeof path);
    EXPECT_STREQ(path, "/dev/mtd11");
}
}  // namespace
