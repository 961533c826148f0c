// The MTD engine of the simulated flash library against regular files
// standing in for the partitions (a made-up sysfs tree names them): the
// mapping of flash types and selectors, the block steps and their progress,
// and the failures; then the library's calls as talvik makes them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <platform/grindel.h>
#include <platform/records.h>

#include "grindel_mtd.h"
#include "test_util.h"

namespace {
constexpr uint32_t kBlock = 4096;

struct Layout {
    const char *name;
    uint64_t offset, size;
};
// The evb's partitions in small: the same order, gaps and second image.
const Layout kLayout[] = {
    {"u-boot", 0, 2 * kBlock},
    {"u-boot-env", 2 * kBlock, kBlock},
    {"kernel", 3 * kBlock, 20 * kBlock},
    {"rofs", 23 * kBlock, 40 * kBlock},
    {"rwfs", 63 * kBlock, 8 * kBlock},
    {"alt-u-boot", 100 * kBlock, 2 * kBlock},
    {"alt-kernel", 103 * kBlock, 20 * kBlock},
    {"alt-rofs", 123 * kBlock, 40 * kBlock},
    {"alt-rwfs", 163 * kBlock, 8 * kBlock},
};
constexpr uint64_t kImageRoom = 71 * kBlock;  // u-boot to the end of rwfs

std::string pattern(std::size_t n, int seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 131 + seed) >> 3);
    }
    return s;
}

// A sysfs tree and one file per partition, all holding a "before" pattern.
class FakeFlash {
  public:
    FakeFlash() {
        sysfs_ = dir_.file("sys");
        dev_ = dir_.file("dev");
        for (std::size_t i = 0; i < std::size(kLayout); ++i) {
            const std::string entry = sysfs_ + "/class/mtd/mtd" + std::to_string(i);
            EXPECT_EQ(std::system(("mkdir -p '" + entry + "' '" + dev_ + "'").c_str()), 0);
            testutil::write_file(entry + "/name", std::string(kLayout[i].name) + "\n");
            testutil::write_file(entry + "/offset", std::to_string(kLayout[i].offset) + "\n");
            testutil::write_file(entry + "/size", std::to_string(kLayout[i].size) + "\n");
            before_[kLayout[i].name] = pattern(kLayout[i].size, static_cast<int>(i));
            testutil::write_file(device(kLayout[i].name), before_[kLayout[i].name]);
        }
        world_ = {sysfs_.c_str(), dev_.c_str(), kBlock};
    }
    std::string device(const std::string &name) const {
        for (std::size_t i = 0; i < std::size(kLayout); ++i) {
            if (name == kLayout[i].name) {
                return dev_ + "/mtd" + std::to_string(i);
            }
        }
        return "";
    }
    std::string contents(const std::string &name) const {
        return testutil::read_file(device(name));
    }
    const std::string &before(const std::string &name) { return before_[name]; }
    const Layout &layout(const std::string &name) const {
        for (const auto &l : kLayout) {
            if (name == l.name) {
                return l;
            }
        }
        return kLayout[0];
    }
    // What a partition must hold after IMAGE was written with BASE the
    // chip offset of the image's first byte.
    std::string expected(const std::string &name, const std::string &image, uint64_t base) const {
        const Layout &l = layout(name);
        std::string want(l.size, '\xff');
        uint64_t at = l.offset - base;
        if (at < image.size()) {
            want.replace(0, std::min<uint64_t>(l.size, image.size() - at),
                         image.substr(at, l.size));
        }
        return want;
    }
    std::string file(const std::string &name) const { return dir_.file(name); }
    const gmtd_world *world() const { return &world_; }
    const std::string &sysfs() const { return sysfs_; }
    const std::string &dev() const { return dev_; }

  private:
    testutil::TempDir dir_;
    std::string sysfs_, dev_;
    std::map<std::string, std::string> before_;
    gmtd_world world_{};
};

TEST(GrindelMtdMapping, SelectorAndTypeChooseTheImages) {
    struct Case {
        int type, dual, selector, running, images;
    } cases[] = {
        {1, 0, 2, 1, GMTD_IMAGE1},  // one image: the selector does not count
        {2, 0, 3, 1, GMTD_IMAGE1},
        {8, 0, 0, 1, GMTD_IMAGE1 | GMTD_IMAGE2},
        {1, 1, 1, 1, GMTD_IMAGE1},
        {1, 1, 2, 1, GMTD_IMAGE2},
        {2, 1, 3, 1, GMTD_IMAGE1 | GMTD_IMAGE2},
        {1, 1, 0, 1, GMTD_IMAGE2},  // the one not running
        {1, 1, 0, 2, GMTD_IMAGE1},
        {1, 1, -1, 1, 0},
        {1, 1, 4, 1, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gmtd_images(c.type, c.dual, c.selector, c.running), c.images)
            << c.type << " " << c.dual << " " << c.selector << " " << c.running;
    }
    char names[GMTD_MAX_SEGMENTS][GMTD_NAME_SIZE];
    auto listed = [&](int type, int images) {
        int n = gmtd_part_names(type, images, names, GMTD_MAX_SEGMENTS);
        std::string all;
        for (int i = 0; i < n; ++i) {
            all += std::string(i > 0 ? " " : "") + names[i];
        }
        return n < 0 ? std::string("-1") : all;
    };
    EXPECT_EQ(listed(1, GMTD_IMAGE1), "u-boot kernel rofs rwfs");
    EXPECT_EQ(listed(1, GMTD_IMAGE2), "alt-u-boot alt-kernel alt-rofs alt-rwfs");
    EXPECT_EQ(listed(2, GMTD_IMAGE1 | GMTD_IMAGE2), "kernel rofs alt-kernel alt-rofs");
    EXPECT_EQ(listed(8, GMTD_IMAGE1 | GMTD_IMAGE2),
              "u-boot kernel rofs rwfs alt-u-boot alt-kernel alt-rofs alt-rwfs");
    EXPECT_EQ(listed(255, GMTD_IMAGE1), "-1");
}

// Finds the partitions of a type and plans an image of SIZE bytes.
int plan_for(const FakeFlash &flash, int type, int images, uint64_t size, gmtd_plan *plan,
             std::string *why) {
    char names[GMTD_MAX_SEGMENTS][GMTD_NAME_SIZE];
    gmtd_part parts[GMTD_MAX_SEGMENTS];
    char reason[GMTD_REASON_SIZE] = "";
    int n = gmtd_part_names(type, images, names, GMTD_MAX_SEGMENTS);
    for (int i = 0; i < n; ++i) {
        if (gmtd_find_part(flash.world(), names[i], &parts[i], reason, sizeof reason) != 0) {
            *why = reason;
            return -1;
        }
    }
    int rc = gmtd_make_plan(type, images, parts, n, size, plan, reason, sizeof reason);
    *why = reason;
    return rc;
}

TEST(GrindelMtdPlan, ImageSizesAndPartitions) {
    FakeFlash flash;
    struct Case {
        int type, images;
        uint64_t size;
        const char *reason;  // nullptr: planned
    } cases[] = {
        {1, GMTD_IMAGE1, kImageRoom, nullptr},
        {1, GMTD_IMAGE1, 3 * kBlock + 1, nullptr},  // the kernel's first byte
        {1, GMTD_IMAGE1, kImageRoom + 1, "is larger than its partitions"},
        {1, GMTD_IMAGE1, 3 * kBlock, "is short: a full image reaches into kernel"},
        {1, GMTD_IMAGE1, 0, "the image is empty"},
        {2, GMTD_IMAGE1, 60 * kBlock, nullptr},
        {2, GMTD_IMAGE1, 60 * kBlock + 1,
         "larger than its partitions (245760 bytes up to the "
         "end of rofs)"},
        {2, GMTD_IMAGE1, 1, nullptr},
        {8, GMTD_IMAGE1 | GMTD_IMAGE2, kImageRoom, nullptr},
        {8, GMTD_IMAGE1 | GMTD_IMAGE2, kImageRoom + 1, "end of rwfs"},
    };
    for (const auto &c : cases) {
        gmtd_plan plan;
        std::string why;
        int rc = plan_for(flash, c.type, c.images, c.size, &plan, &why);
        if (c.reason == nullptr) {
            EXPECT_EQ(rc, 0) << c.type << " " << c.size << ": " << why;
        } else {
            EXPECT_EQ(rc, -1) << c.type << " " << c.size;
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        }
    }
    gmtd_plan plan;
    std::string why;
    ASSERT_EQ(plan_for(flash, 8, GMTD_IMAGE1 | GMTD_IMAGE2, kBlock * 5, &plan, &why), 0);
    ASSERT_EQ(plan.count, 8);
    // Each image's partitions from its own first byte; the gap is skipped.
    const uint64_t offsets[] = {0, 3, 23, 63, 0, 3, 23, 63};
    for (int i = 0; i < plan.count; ++i) {
        EXPECT_EQ(plan.segment[i].image_offset, offsets[i] * kBlock) << i;
    }
}

TEST(GrindelMtdPlan, PartitionsThatAreNotThere) {
    FakeFlash flash;
    gmtd_part part;
    char reason[GMTD_REASON_SIZE];
    EXPECT_EQ(gmtd_find_part(flash.world(), "rofs", &part, reason, sizeof reason), 0) << reason;
    EXPECT_EQ(part.index, 3);
    EXPECT_EQ(part.offset, 23u * kBlock);
    EXPECT_EQ(part.size, 40u * kBlock);
    EXPECT_EQ(part.erase_size, kBlock);

    EXPECT_EQ(gmtd_find_part(flash.world(), "bios", &part, reason, sizeof reason), -1);
    EXPECT_NE(std::string(reason).find("no MTD device named \"bios\""), std::string::npos);
    // A device whose size is not what sysfs lists.
    testutil::write_file(flash.device("rwfs"), std::string(4 * kBlock, 'x'));
    EXPECT_EQ(gmtd_find_part(flash.world(), "rwfs", &part, reason, sizeof reason), -1);
    EXPECT_NE(std::string(reason).find("rwfs (mtd4): 16384 bytes, sysfs says 32768"),
              std::string::npos)
        << reason;
    std::remove(flash.device("kernel").c_str());
    EXPECT_EQ(gmtd_find_part(flash.world(), "kernel", &part, reason, sizeof reason), -1);
    EXPECT_NE(std::string(reason).find("kernel: open of "), std::string::npos) << reason;
}

// Runs a job to its end one step at a time; the progress after each step.
std::vector<int> run_job(gmtd_job *job, int *result) {
    std::vector<int> seen;
    int rc;
    do {
        rc = gmtd_job_step(job);
        seen.push_back(gmtd_percent(job->done, job->total));
    } while (rc == 1);
    *result = rc;
    return seen;
}

TEST(GrindelMtdJob, FlashWritesTheImageAndErasesTheRest) {
    FakeFlash flash;
    // Ends inside rofs, and holds bytes at the environment's place.
    const std::string image = pattern(30 * kBlock + 100, 99);
    testutil::write_file(flash.file("rom.ima"), image);
    gmtd_plan plan;
    std::string why;
    ASSERT_EQ(plan_for(flash, 1, GMTD_IMAGE1, image.size(), &plan, &why), 0) << why;

    gmtd_job job;
    ASSERT_EQ(gmtd_job_open(&job, &plan, flash.file("rom.ima").c_str(), 0, flash.world()), 0);
    // Steps of 16 blocks: u-boot 1, kernel 2, rofs 3, rwfs 1 erase; writes
    // in the four that the image reaches.
    EXPECT_EQ(job.total, 7u + 4u);
    int rc = 0;
    std::vector<int> seen = run_job(&job, &rc);
    gmtd_job_close(&job);
    ASSERT_EQ(rc, 0) << job.reason;
    EXPECT_EQ(job.done, job.total);
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i], seen[i - 1]);
    }
    EXPECT_EQ(seen.back(), 100);

    for (const char *name : {"u-boot", "kernel", "rofs", "rwfs"}) {
        EXPECT_EQ(flash.contents(name), flash.expected(name, image, 0)) << name;
    }
    for (const char *name : {"u-boot-env", "alt-u-boot", "alt-kernel", "alt-rofs", "alt-rwfs"}) {
        EXPECT_EQ(flash.contents(name), flash.before(name)) << name;
    }

    // The read-back passes, then finds a byte changed behind its back.
    ASSERT_EQ(gmtd_job_open(&job, &plan, flash.file("rom.ima").c_str(), 1, flash.world()), 0);
    EXPECT_EQ(job.total, 4u);  // a read-back per step that the image reaches
    run_job(&job, &rc);
    gmtd_job_close(&job);
    EXPECT_EQ(rc, 0) << job.reason;
    for (const auto &[name, at, reason] :
         std::vector<std::tuple<std::string, uint64_t, std::string>>{
             {"kernel", 5, "kernel: "},
             // In the erased rest of the image's last block.
             {"rofs", 7 * kBlock + 200, "differs at 0x70c8 (0x00, not 0xff)"}}) {
        std::string bytes = flash.contents(name);
        bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
        testutil::write_file(flash.device(name), bytes);
        ASSERT_EQ(gmtd_job_open(&job, &plan, flash.file("rom.ima").c_str(), 1, flash.world()), 0);
        run_job(&job, &rc);
        gmtd_job_close(&job);
        EXPECT_EQ(rc, -1) << name;
        EXPECT_NE(std::string(job.reason).find(reason), std::string::npos) << job.reason;
        bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
        testutil::write_file(flash.device(name), bytes);
    }
}

TEST(GrindelMtdJob, FailuresStopWithTheirReason) {
    FakeFlash flash;
    const std::string image = pattern(30 * kBlock, 5);
    testutil::write_file(flash.file("rom.ima"), image);
    gmtd_plan plan;
    std::string why;
    ASSERT_EQ(plan_for(flash, 1, GMTD_IMAGE1, image.size(), &plan, &why), 0) << why;
    gmtd_job job;
    int rc = 0;

    // The image shrinks after the plan was made.
    testutil::write_file(flash.file("rom.ima"), image.substr(0, 10 * kBlock));
    ASSERT_EQ(gmtd_job_open(&job, &plan, flash.file("rom.ima").c_str(), 0, flash.world()), 0);
    run_job(&job, &rc);
    gmtd_job_close(&job);
    EXPECT_EQ(rc, -1);
    EXPECT_NE(std::string(job.reason).find("the image is short: it ends at 40960 of 122880"),
              std::string::npos)
        << job.reason;
    testutil::write_file(flash.file("rom.ima"), image);

    // The kernel refuses writes past a file size limit: rofs's file is cut
    // at its fourth block.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    sighandler_t was = signal(SIGXFSZ, SIG_IGN);
    struct rlimit cut = old;
    cut.rlim_cur = 4 * kBlock;
    ASSERT_EQ(gmtd_job_open(&job, &plan, flash.file("rom.ima").c_str(), 0, flash.world()), 0);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
    run_job(&job, &rc);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, was);
    gmtd_job_close(&job);
    EXPECT_EQ(rc, -1);
    // u-boot is within the limit; the kernel's first step past it fails.
    EXPECT_NE(std::string(job.reason).find("kernel: erase of 0x0+0x10000 on "), std::string::npos)
        << job.reason;
    EXPECT_NE(std::string(job.reason).find("File too large"), std::string::npos) << job.reason;

    // A partition that went away between the plan and the work.
    std::remove(flash.device("rofs").c_str());
    ASSERT_EQ(gmtd_job_open(&job, &plan, flash.file("rom.ima").c_str(), 0, flash.world()), 0);
    run_job(&job, &rc);
    gmtd_job_close(&job);
    EXPECT_EQ(rc, -1);
    EXPECT_NE(std::string(job.reason).find("rofs: open of "), std::string::npos) << job.reason;

    EXPECT_EQ(gmtd_job_open(&job, &plan, flash.file("none").c_str(), 0, flash.world()), -1);
    EXPECT_NE(std::string(job.reason).find("cannot open the image "), std::string::npos);
    gmtd_job_close(&job);
}

// The library's calls, as talvik makes them, with the engine chosen in its
// configuration; the worker is a child of this process.
class GrindelMtdCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        state_ = flash_.file("state");
        log_ = flash_.file("trova.log");
        image_ = flash_.file("rom image");
        setenv("GRINDEL_STATE_DIR", state_.c_str(), 1);
        setenv("GRINDEL_CONFIG", flash_.file("config").c_str(), 1);
        setenv("TROVA_LOG", log_.c_str(), 1);
        configure("");
    }
    void TearDown() override {
        unsetenv("GRINDEL_STATE_DIR");
        unsetenv("GRINDEL_CONFIG");
        unsetenv("TROVA_LOG");
    }
    void configure(const std::string &extra) {
        testutil::write_file(flash_.file("config"), "engine = mtd\nimage = " + image_ +
                                                        "\nmtd_sysfs = " + flash_.sysfs() +
                                                        "\nmtd_dev = " + flash_.dev() +
                                                        "\nfile_erase_size = 4096\n" + extra);
    }
    // Waits for the worker (no sleep: it is our child), then one poll.
    std::pair<std::string, int32_t> finish() {
        const std::string report = testutil::read_file(state_ + "/progress");
        int pid = 0;
        const auto at = report.find("pid=");
        if (at != std::string::npos) {
            pid = std::atoi(report.c_str() + at + 4);
        }
        if (pid > 0) {
            waitpid(pid, nullptr, 0);
        }
        return poll();
    }
    std::pair<std::string, int32_t> poll() {
        unsigned char record[FLASH_PROGRESS_RECORD_SIZE];
        std::memset(record, 0xAA, sizeof record);
        EXPECT_EQ(GetFlashProgress(record), 0);
        return {std::string(reinterpret_cast<char *>(record + FLASH_PROGRESS_TEXT_OFFSET)),
                testutil::get32(record + FLASH_PROGRESS_STATE_OFFSET)};
    }
    std::pair<std::string, int32_t> pair(const char *text, int32_t state) { return {text, state}; }

    FakeFlash flash_;
    std::string state_, log_, image_;
};

TEST_F(GrindelMtdCalls, FlashAndVerifyLandInThePartitions) {
    const std::string image = pattern(25 * kBlock, 3);
    testutil::write_file(image_, image);
    ASSERT_EQ(PrepareFlashArea(16, 0), 0);
    EXPECT_EQ(IsCardInFlashMode(), 1);
    EXPECT_EQ(VerifyImageFlash(0, 255), 6);
    ASSERT_EQ(StartImageFlash(0, 2, 1, 0, 0), 0);
    EXPECT_EQ(finish(), pair("100% done", 2));
    EXPECT_EQ(poll(), pair("100% done", 2));
    EXPECT_EQ(VerifyImageFlash(0, 2), 6);  // not the type flashed
    ASSERT_EQ(VerifyImageFlash(0, 1), 0);
    EXPECT_EQ(finish(), pair("100% verified", 2));
    EXPECT_EQ(IsCardInFlashMode(), 0);
    for (const char *name : {"u-boot", "kernel", "rofs", "rwfs"}) {
        EXPECT_EQ(flash_.contents(name), flash_.expected(name, image, 0)) << name;
    }
    EXPECT_EQ(testutil::read_file(log_), "");
}

TEST_F(GrindelMtdCalls, TheSelectorChoosesTheImage) {
    const std::string image = pattern(24 * kBlock, 8);
    testutil::write_file(image_, image);
    struct Case {
        int selector, dual, type;
        std::vector<std::string> written;
    } cases[] = {
        {2, 1, 1, {"alt-u-boot", "alt-kernel", "alt-rofs", "alt-rwfs"}},
        {0, 1, 2, {"alt-kernel", "alt-rofs"}},
        {1, 1, 2, {"kernel", "rofs"}},
        {2, 0, 2, {"kernel", "rofs"}},
        {0,
         0,
         8,
         {"u-boot", "kernel", "rofs", "rwfs", "alt-u-boot", "alt-kernel", "alt-rofs", "alt-rwfs"}},
    };
    for (const auto &c : cases) {
        FakeFlash fresh;  // the same layout, all "before" again
        ASSERT_EQ(std::system(("cp -a '" + fresh.dev() + "/.' '" + flash_.dev() + "/'").c_str()),
                  0);
        ASSERT_EQ(SetFwUploadSelector(c.selector), 0);
        ASSERT_EQ(PrepareFlashArea(16, c.dual), 0);
        ASSERT_EQ(StartImageFlash(0, 2, static_cast<uint8_t>(c.type), 0, 0), 0);
        EXPECT_EQ(finish(), pair("100% done", 2)) << c.selector;
        ASSERT_EQ(VerifyImageFlash(0, static_cast<uint8_t>(c.type)), 0);
        EXPECT_EQ(finish(), pair("100% verified", 2)) << c.selector;
        for (const auto &l : kLayout) {
            bool written = false;
            for (const auto &w : c.written) {
                written = written || w == l.name;
            }
            // Each image's file starts at that image's first partition.
            const bool alt = std::string(l.name).rfind("alt-", 0) == 0;
            const uint64_t base =
                flash_.layout(std::string(alt ? "alt-" : "") + (c.type == 2 ? "kernel" : "u-boot"))
                    .offset;
            EXPECT_EQ(flash_.contents(l.name),
                      written ? flash_.expected(l.name, image, base) : fresh.before(l.name))
                << "selector " << c.selector << " type " << c.type << ": " << l.name;
        }
    }
}

TEST_F(GrindelMtdCalls, FailuresEndInStateFourWithTheReasonLogged) {
    testutil::write_file(image_, std::string(kImageRoom + 1, 'x'));
    ASSERT_EQ(PrepareFlashArea(16, 0), 0);
    ASSERT_EQ(StartImageFlash(0, 2, 1, 0, 0), 0);
    EXPECT_EQ(poll(), pair("0% failed", 4));
    EXPECT_EQ(poll(), pair("0% failed", 4));
    EXPECT_EQ(testutil::read_file(log_),
              "<130>[grindel]flash failed: the image (290817 bytes) is larger than its "
              "partitions (290816 bytes up to the end of rwfs)\n");
    EXPECT_EQ(flash_.contents("kernel"), flash_.before("kernel"));

    // The selector that names no image.
    testutil::write_file(image_, pattern(10 * kBlock, 1));
    configure("selector = -1\n");
    ASSERT_EQ(PrepareFlashArea(16, 1), 0);
    ASSERT_EQ(StartImageFlash(0, 2, 1, 0, 0), 0);
    EXPECT_EQ(poll(), pair("0% failed", 4));

    // A flash that completes, then a byte changed behind the engine's back.
    configure("");
    ASSERT_EQ(PrepareFlashArea(16, 0), 0);
    ASSERT_EQ(StartImageFlash(0, 2, 1, 0, 0), 0);
    EXPECT_EQ(finish(), pair("100% done", 2));
    std::string kernel = flash_.contents("kernel");
    kernel[100] = 'Z';
    testutil::write_file(flash_.device("kernel"), kernel);
    ASSERT_EQ(VerifyImageFlash(0, 1), 0);
    const auto verified = finish();
    EXPECT_EQ(verified.second, 4);
    EXPECT_NE(verified.first.find("% failed"), std::string::npos) << verified.first;
    EXPECT_NE(testutil::read_file(log_).find("<130>[grindel]verify failed: kernel: "),
              std::string::npos)
        << testutil::read_file(log_);
    EXPECT_EQ(IsCardInFlashMode(), 1);

    // A read-back in flash mode, as after a restart, without a flash first.
    ASSERT_EQ(PrepareFlashArea(16, 0), 0);
    ASSERT_EQ(VerifyImageFlash(0, 1), 0);
    EXPECT_EQ(finish().second, 4);
    kernel[100] = pattern(10 * kBlock, 1)[3 * kBlock + 100];
    testutil::write_file(flash_.device("kernel"), kernel);
    ASSERT_EQ(PrepareFlashArea(16, 0), 0);
    ASSERT_EQ(VerifyImageFlash(0, 1), 0);
    EXPECT_EQ(finish(), pair("100% verified", 2));
}

TEST_F(GrindelMtdCalls, AWorkerAtWorkKeepsOthersOut) {
    testutil::write_file(image_, pattern(10 * kBlock, 1));
    // A flash phase whose worker is a child of ours that waits.
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    pid_t worker = fork();
    if (worker == 0) {
        char byte;
        close(hold[1]);
        ssize_t got = read(hold[0], &byte, 1);
        _exit(got == 0 ? 0 : 1);
    }
    close(hold[0]);
    ASSERT_EQ(std::system(("mkdir -p '" + state_ + "'").c_str()), 0);
    testutil::write_file(state_ + "/state",
                         "flash_mode=1 selector=0 phase=2 percent=0 flash_type=1 dual_image=0 "
                         "images=1\n");
    testutil::write_file(state_ + "/progress",
                         "state=1 done=3 total=10 pid=" + std::to_string(worker) + "\n\n");
    EXPECT_EQ(PrepareFlashArea(16, 0), 8);
    EXPECT_EQ(StartImageFlash(0, 2, 1, 0, 0), 8);
    EXPECT_EQ(VerifyImageFlash(0, 1), 8);
    EXPECT_EQ(poll(), pair("30% done", 1));

    // Gone without its last report: the phase failed.
    close(hold[1]);
    waitpid(worker, nullptr, 0);
    EXPECT_EQ(poll(), pair("30% failed", 4));
    EXPECT_EQ(testutil::read_file(log_), "<130>[grindel]flash failed: the flash worker (process " +
                                             std::to_string(worker) + ") ended early\n");
    EXPECT_EQ(PrepareFlashArea(16, 0), 0);
}

TEST_F(GrindelMtdCalls, PrepareChecksThePartitions) {
    std::remove(flash_.device("alt-rofs").c_str());
    EXPECT_EQ(PrepareFlashArea(16, 0), 0);  // one image: the second is not needed
    EXPECT_EQ(PrepareFlashArea(16, 1), 7);
    EXPECT_NE(testutil::read_file(log_).find("<130>[grindel]flash area: alt-rofs: open of "),
              std::string::npos)
        << testutil::read_file(log_);
    EXPECT_EQ(StartImageFlash(0, 2, 255, 0, 0), 3);
}
}  // namespace
