// libquarn, libpelva, libtrova and libmoskel. The libc calls that the
// libraries make are interposed here to inject EINTR.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include <platform/moskel.h>
#include <platform/pelva.h>
#include <platform/quarn.h>
#include <platform/trova.h>
#include <platform/zunt.h>

#include "test_util.h"

namespace {
// How many of the next calls fail with EINTR, and how many calls were made.
std::atomic<int> open_eintr{0}, open_calls{0};
std::atomic<int> close_eintr{0}, close_calls{0};
std::atomic<int> waitpid_eintr{0}, waitpid_calls{0};
// A slow parent: the wait for one child starts only once it has exited
// (not yet reaped), so a SIGCHLD handler of the caller runs first if it can.
std::atomic<bool> waitpid_late{false};

template <typename F>
F real(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int open(const char *path, int flags, ...) {
    static auto next = real<int (*)(const char *, int, ...)>("open");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    ++open_calls;
    if (open_eintr > 0) {
        --open_eintr;
        errno = EINTR;
        return -1;
    }
    return next(path, flags, mode);
}

extern "C" int close(int fd) {
    static auto next = real<int (*)(int)>("close");
    ++close_calls;
    if (close_eintr > 0) {
        // Linux releases the descriptor even when close reports EINTR.
        --close_eintr;
        next(fd);
        errno = EINTR;
        return -1;
    }
    return next(fd);
}

extern "C" pid_t waitpid(pid_t pid, int *status, int options) {
    static auto next = real<pid_t (*)(pid_t, int *, int)>("waitpid");
    ++waitpid_calls;
    if (waitpid_eintr > 0) {
        --waitpid_eintr;
        errno = EINTR;
        return -1;
    }
    if (waitpid_late && pid > 0) {
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
    }
    return next(pid, status, options);
}

namespace {

TEST(Quarn, OpenRidesOutEintrAndReportsRealErrors) {
    testutil::TempDir dir;
    testutil::write_file(dir.file("f"), "abc");
    open_calls = 0;
    open_eintr = 3;
    int fd = sigwrap_open(dir.file("f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(open_calls, 4);
    char buf[4] = {};
    EXPECT_EQ(::read(fd, buf, 3), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(sigwrap_close(fd), 0);

    errno = 0;
    EXPECT_EQ(sigwrap_open(dir.file("missing").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Quarn, CloseIsNotRetriedAfterEintr) {
    testutil::TempDir dir;
    testutil::write_file(dir.file("f"), "x");
    int fd = sigwrap_open(dir.file("f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    close_calls = 0;
    close_eintr = 1;
    // The descriptor is gone after the first close; a retry could close a
    // descriptor that another thread has just been given.
    EXPECT_EQ(sigwrap_close(fd), 0);
    EXPECT_EQ(close_calls, 1);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    errno = 0;
    EXPECT_EQ(sigwrap_close(fd), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(Pelva, ZeroOnlyForACleanExit) {
    struct Case {
        const char *command;
        bool ok;
    };
    const Case cases[] = {
        {"exit 0", true},
        {"true", true},
        {"test \"$(echo a  b)\" = 'a b'", true},  // really runs through the shell
        {"exit 1", false},
        {"exit 255", false},
        {"false", false},
        {"kill -9 $$", false},
        {"/nonexistent/program", false},
    };
    for (const Case &c : cases) {
        int rc = safe_system(c.command);
        EXPECT_EQ(rc == 0, c.ok) << c.command << " gave " << rc;
    }
    EXPECT_EQ(safe_system("exit 3"), 3);
    EXPECT_EQ(safe_system(nullptr), -1);
}

TEST(Pelva, WaitRidesOutEintr) {
    waitpid_calls = 0;
    waitpid_eintr = 2;
    EXPECT_EQ(safe_system("exit 0"), 0);
    EXPECT_EQ(waitpid_calls, 3);
    waitpid_eintr = 1;
    EXPECT_EQ(safe_system("exit 4"), 4);
}

std::atomic<int> reaped_by_handler{0};

void reap_children(int) {
    const int saved = errno;
    int status = 0;
    while (waitpid(-1, &status, WNOHANG) > 0) {
        ++reaped_by_handler;
    }
    errno = saved;
}

bool same_mask(const sigset_t &a, const sigset_t &b) {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&a, sig) != sigismember(&b, sig)) {
            return false;
        }
    }
    return true;
}

// A host whose SIGCHLD handler reaps every child (waitpid(-1)) must not
// take the command's status away, and its own signal mask comes back as
// it was, SIGCHLD blocked or not.
TEST(Pelva, StatusKeptWhenTheCallerReapsChildren) {
    struct sigaction reap {
    }, old{};
    reap.sa_handler = reap_children;
    reap.sa_flags = SA_RESTART;
    sigemptyset(&reap.sa_mask);
    sigaction(SIGCHLD, &reap, &old);
    sigset_t entry;
    sigprocmask(SIG_SETMASK, nullptr, &entry);
    struct Case {
        const char *command;
        int want;
    };
    const Case cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", -1}};
    for (const bool caller_blocks : {false, true}) {
        sigset_t mask = entry;
        sigaddset(&mask, SIGUSR2);
        if (caller_blocks) {
            sigaddset(&mask, SIGCHLD);
        } else {
            sigdelset(&mask, SIGCHLD);
        }
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        for (const Case &c : cases) {
            reaped_by_handler = 0;
            waitpid_late = true;
            const int rc = safe_system(c.command);
            waitpid_late = false;
            sigset_t after;
            sigprocmask(SIG_SETMASK, nullptr, &after);
            EXPECT_EQ(rc, c.want) << c.command << " caller blocks " << caller_blocks;
            EXPECT_EQ(reaped_by_handler, 0) << c.command;
            EXPECT_TRUE(same_mask(after, mask)) << c.command << " caller blocks " << caller_blocks;
        }
    }
    sigprocmask(SIG_SETMASK, &entry, nullptr);
    sigaction(SIGCHLD, &old, nullptr);
}

// A host that ignores SIGCHLD loses every status to the kernel: the result
// is -1 whatever the command did, errno says ECHILD, and the reason is on
// standard error once.
TEST(Pelva, AHostIgnoringSigchldIsToldOnceWhyEveryCommandFails) {
    testutil::TempDir dir;
    const std::string err_path = dir.file("stderr");
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err, 0);
    const int saved_err = ::dup(STDERR_FILENO);
    ::dup2(err, STDERR_FILENO);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &old);
    std::vector<std::pair<int, int>> got;
    for (const char *command : {"exit 0", "exit 3", "true"}) {
        errno = 0;
        const int rc = safe_system(command);
        got.emplace_back(rc, errno);
    }
    sigaction(SIGCHLD, &old, nullptr);
    ::dup2(saved_err, STDERR_FILENO);
    ::close(saved_err);
    ::close(err);
    const std::pair<int, int> lost{-1, ECHILD};
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{lost, lost, lost}));
    EXPECT_EQ(testutil::read_file(err_path),
              "libpelva: the host ignores SIGCHLD: the command's status is lost\n");
    EXPECT_EQ(safe_system("exit 3"), 3);  // with SIGCHLD back, as before
}

TEST(Pelva, TheCommandSeesDefaultSignals) {
    // A caller that ignores SIGTERM must not hand that on to the command.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &old);
    int rc = safe_system("kill -TERM $$; exit 0");
    sigaction(SIGTERM, &old, nullptr);
    EXPECT_NE(rc, 0);
}

class Trova : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("TROVA_LOG", dir_.file("log").c_str(), 1); }
    void TearDown() override {
        ::unsetenv("TROVA_LOG");
        ::unsetenv("TROVA_LEVEL");
    }
    std::string log() { return testutil::read_file(dir_.file("log")); }
    testutil::TempDir dir_;
};

TEST_F(Trova, RecordsCarryTheLevelAndEndWithOneLineEnd) {
    IDBG_LINUXAPP_DbgOut(130, "[%s:%d]\n Prepare firmware update FAILURE...\n", "orvix_app", 388);
    IDBG_LINUXAPP_Runtime_DbgOut(135, "[%s:%d]progress %d", "fwupdate", 12, 40);
    EXPECT_EQ(log(),
              "<130>[orvix_app:388]\n Prepare firmware update FAILURE...\n"
              "<135>[fwupdate:12]progress 40\n");
}

TEST_F(Trova, LongLinesAreWrittenWhole) {
    std::string text(5000, 'q');
    IDBG_LINUXAPP_DbgOut(130, "[%s:%d]%s", "kiwal", 1, text.c_str());
    EXPECT_EQ(log(), "<130>[kiwal:1]" + text + "\n");
}

TEST_F(Trova, LevelFilterDropsHigherLevels) {
    ::setenv("TROVA_LEVEL", "130", 1);
    IDBG_LINUXAPP_Runtime_DbgOut(135, "trace");
    IDBG_LINUXAPP_DbgOut(130, "error");
    EXPECT_EQ(log(), "<130>error\n");
}

TEST(Moskel, ReadsNamesValuesAndSkipsMalformedLines) {
    testutil::TempDir dir;
    testutil::write_file(dir.file("features"),
                         "# build features\n"
                         "CONFIG_A=1\n"
                         "this is not a setting\n"
                         "  CONFIG_B = 0x10  \n"
                         "CONFIG_C=abc\n"
                         "\n"
                         "CONFIG_A=2\n"
                         "=5\n"
                         "CONFIG_D=99999999999\n");
    ::setenv("MOSKEL_FEATURES", dir.file("features").c_str(), 1);
    ::setenv("TROVA_LOG", dir.file("log").c_str(), 1);
    EXPECT_EQ(IsFeatureEnabled("CONFIG_A"), 2);  // the last definition wins
    EXPECT_EQ(GetMacrodefine_getint("CONFIG_B", 0), 16);
    EXPECT_EQ(GetMacrodefine_getint("CONFIG_C", 7), 7);
    EXPECT_EQ(GetMacrodefine_getint("CONFIG_D", 7), 7);  // out of range
    EXPECT_EQ(IsFeatureEnabled("CONFIG_MISSING"), 0);
    EXPECT_EQ(GetMacrodefine_getint("CONFIG_MISSING", -3), -3);
    EXPECT_EQ(IsFeatureEnabled(nullptr), 0);
    std::string log = testutil::read_file(dir.file("log"));
    for (const char *line : {"line 3 ", "line 5 ", "line 8 ", "line 9 "}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " in:\n" << log;
    }
    ::setenv("MOSKEL_FEATURES", dir.file("none").c_str(), 1);
    EXPECT_EQ(IsFeatureEnabled("CONFIG_A"), 0);
    EXPECT_EQ(GetMacrodefine_getint("CONFIG_A", 11), 11);
    ::unsetenv("MOSKEL_FEATURES");
    ::unsetenv("TROVA_LOG");
}

}  // namespace

namespace {

// A valid 32-byte module header of the simulated scanner.
std::string moduleHeader() {
    std::string h = "$ZNTFMH$";
    h += std::string("\x01\x00\x20\x00\x00\x10\x00\x00", 8);
    h += std::string("bmc\0\0\0\0\0\0\0\0\0\0\0\0", 15);
    unsigned sum = 0;
    for (char c : h) {
        sum += static_cast<unsigned char>(c);
    }
    h += static_cast<char>((256 - sum % 256) % 256);
    return h;
}

bool headerValid(const std::string &data, size_t at) {
    if (data.compare(at, 8, "$ZNTFMH$") != 0 || data[at + 8] != 1 || data[at + 10] != 32 ||
        data[at + 11] != 0) {
        return false;
    }
    unsigned sum = 0;
    for (size_t i = 0; i < 32; ++i) {
        sum += static_cast<unsigned char>(data[at + i]);
    }
    return sum % 256 == 0;
}

bool plainScan(const std::string &data) {
    for (size_t at = 0; at + 32 <= data.size(); ++at) {
        if (headerValid(data, at)) {
            return true;
        }
    }
    return false;
}

int scan(std::string data) {
    return ScanforFMH(reinterpret_cast<unsigned char *>(data.data()), data.size());
}

}  // namespace

TEST(Zunt, FindsAWholeHeaderAtEveryPosition) {
    const std::string header = moduleHeader();
    // Past 300 bytes: two steps of the widest form and its tail.
    for (size_t length = 32; length < 310; ++length) {
        for (size_t at = 0; at + 32 <= length; ++at) {
            // Lone dollars and a header with a broken checksum around it.
            std::string data;
            while (data.size() < length) {
                data += "$ab$$cd$$ZNTFMH";
            }
            data.resize(length);
            EXPECT_EQ(scan(data), 0) << length;
            data.replace(at, 32, header);
            EXPECT_EQ(scan(data), 1) << length << " " << at;
            // Cut by the end of the buffer: not found.
            EXPECT_EQ(scan(data.substr(0, at + 31)), 0) << length << " " << at;
            data[at + 31] = static_cast<char>(data[at + 31] + 1);
            EXPECT_EQ(scan(data), 0) << length << " " << at;
        }
    }
}

// The scan looks for the signature's first or second pair at even offsets
// from the buffer's start: both pairs stand around the header without the
// rest, at either parity, and the buffer starts at every offset from an
// aligned address.
TEST(Zunt, FindsAHeaderAtEveryStartAndParityAmongPairs) {
    const std::string header = moduleHeader();
    const std::string filler = "$ZxxZNTFMxH$ZNx";
    std::vector<unsigned char> storage(400 + 64);
    for (size_t shift = 0; shift < 8; ++shift) {
        for (size_t length : {size_t{64}, size_t{173}, size_t{340}}) {
            for (size_t at = 0; at + 32 <= length; ++at) {
                std::string data;
                while (data.size() < length) {
                    data += filler;
                }
                data.resize(length);
                data.replace(at, 32, header);
                unsigned char *start = storage.data() + shift;
                std::memcpy(start, data.data(), length);
                EXPECT_EQ(ScanforFMH(start, length), 1) << shift << " " << length << " " << at;
                EXPECT_EQ(ScanforFMH(start + at + 1, length - at - 1), 0) << shift << " " << at;
                start[at + 7] = 'x';
                EXPECT_EQ(ScanforFMH(start, length), 0) << shift << " " << length << " " << at;
            }
        }
    }
}

// A cheap first test lets through some lanes that hold neither pair; every
// two-byte pattern repeated over a few vectors, at either parity, must still
// find nothing, and a header put among it must be found.
TEST(Zunt, NoTwoBytePatternPassesForTheSignature) {
    const std::string header = moduleHeader();
    std::vector<unsigned char> data(300);
    for (unsigned pattern = 0; pattern < 0x10000; ++pattern) {
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<unsigned char>(i % 2 == 0 ? pattern : pattern >> 8);
        }
        for (size_t parity : {0, 1}) {
            ASSERT_EQ(ScanforFMH(data.data() + parity, data.size() - parity), 0) << pattern;
        }
        std::memcpy(data.data() + 130 + pattern % 2, header.data(), header.size());
        ASSERT_EQ(ScanforFMH(data.data(), data.size()), 1) << pattern;
    }
}

TEST(Zunt, AgreesWithAPlainScanOnHeaderFragments) {
    // Pieces of valid and broken headers, so that signatures and near
    // signatures land at every alignment.
    const std::string header = moduleHeader();
    std::string broken = header;
    broken[9] = 5;  // the checksum no longer holds
    const std::vector<std::string> pieces = {header, broken, "$", "$ZNTFMH$", "ZNT", "\0\0"};
    std::minstd_rand random(11);
    int found = 0;
    for (int round = 0; round < 400; ++round) {
        std::string data;
        const size_t length = random() % 300;
        while (data.size() < length) {
            data += pieces[random() % pieces.size()];
        }
        const bool expected = plainScan(data);
        found += expected;
        EXPECT_EQ(scan(data), expected ? 1 : 0) << round;
    }
    EXPECT_GT(found, 10);
    EXPECT_EQ(ScanforFMH(nullptr, 100), 0);
}
