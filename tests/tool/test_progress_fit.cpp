// The progress line fitted to the terminal's width: the forms of each line
// from the fullest to the shortest, and the width read again before every
// redraw, on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "progress_fit.h"
#include "run_settings.h"

using namespace orvix_app;

namespace {

struct TransferCase {
    uint64_t sent, total, ms;
    unsigned columns;
    const char *want;
};

TEST(ProgressFit, TransferLosesTheRateThenTheCountsAndKeepsThePercentage) {
    // The full form is 43 characters, without the rate 31, then 8, then 3.
    const TransferCase cases[] = {
        {16384, 65536, 1000, 0, "Sent 16384 of 65536 bytes (25%), 16.0 KiB/s"},
        {16384, 65536, 1000, 80, "Sent 16384 of 65536 bytes (25%), 16.0 KiB/s"},
        {16384, 65536, 1000, 44, "Sent 16384 of 65536 bytes (25%), 16.0 KiB/s"},
        {16384, 65536, 1000, 43, "Sent 16384 of 65536 bytes (25%)"},
        {16384, 65536, 1000, 32, "Sent 16384 of 65536 bytes (25%)"},
        {16384, 65536, 1000, 31, "Sent 25%"},
        {16384, 65536, 1000, 9, "Sent 25%"},
        {16384, 65536, 1000, 8, "25%"},
        {16384, 65536, 1000, 4, "25%"},
        {16384, 65536, 1000, 3, "25"},
        {16384, 65536, 1000, 1, ""},
        {16384, 65536, 0, 80, "Sent 16384 of 65536 bytes (25%)"},  // no rate yet
        {0, 0, 0, 30, "Sent 0 of 0 bytes (100%)"},
        {70, 64, 1, 30, "Sent 70 of 64 bytes (100%)"},
        {16777216, 16777216, 4000, 30, "Sent 100%"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fit_transfer(c.sent, c.total, c.ms, c.columns), c.want)
            << c.sent << " of " << c.total << " at " << c.columns << " columns";
    }
}

struct TextCase {
    unsigned columns;
    const char *want;
};

TEST(ProgressFit, PolledPercentAndListItems) {
    const TextCase percent[] = {
        {0, "Update progress 40%"},
        {20, "Update progress 40%"},
        {19, "Update 40%"},
        {11, "Update 40%"},
        {10, "40%"},
        {3, "40"},
    };
    for (const auto &c : percent) {
        EXPECT_EQ(fit_percent(40, c.columns), c.want) << c.columns << " columns";
    }
    const TextCase item[] = {
        {0, "Waiting for physical device 1 of 2"},
        {35, "Waiting for physical device 1 of 2"},
        {34, "physical device 1 of 2"},
        {23, "physical device 1 of 2"},
        {22, "1 of 2"},
        {5, "1 of"},
    };
    for (const auto &c : item) {
        EXPECT_EQ(fit_item("physical device", 1, 2, c.columns), c.want) << c.columns << " columns";
    }
}

// Over every width: the text leaves the last column free, never gets
// shorter on a wider terminal, and keeps the percentage while it fits.
TEST(ProgressFit, EveryWidthLeavesTheLastColumnAndKeepsThePercentage) {
    struct State {
        uint64_t sent, total, ms;
        const char *pct;
    };
    const State states[] = {{0, 167772160, 0, "0%"},
                            {83886080, 167772160, 20000, "50%"},
                            {167772160, 167772160, 40000, "100%"},
                            {UINT64_MAX / 1000, UINT64_MAX / 1000, 1, "100%"}};
    for (const auto &s : states) {
        size_t before = 0;
        for (unsigned columns = 1; columns <= 200; ++columns) {
            const std::string text = fit_transfer(s.sent, s.total, s.ms, columns);
            EXPECT_LE(text.size(), columns - 1) << text;
            EXPECT_GE(text.size(), before) << text << " at " << columns;
            before = text.size();
            if (columns > std::string(s.pct).size()) {
                EXPECT_NE(text.find(s.pct), std::string::npos) << text << " at " << columns;
            }
        }
        EXPECT_EQ(fit_transfer(s.sent, s.total, s.ms, 200), fit_transfer(s.sent, s.total, s.ms, 0));
    }
}

uint64_t fake_now = 0;
uint64_t fake_clock() { return fake_now; }

// A pseudo-terminal whose slave end is the progress line's stream.
class Terminal : public testing::Test {
  protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            GTEST_SKIP() << "no pseudo-terminal here";
        }
        const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        termios raw{};
        ASSERT_EQ(tcgetattr(slave, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
        out_ = fdopen(slave, "w");
        ASSERT_NE(out_, nullptr);
    }
    void TearDown() override {
        if (out_ != nullptr) {
            std::fclose(out_);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }
    void resize(unsigned short columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    }
    // What the line wrote so far: the stream is closed first, so the
    // master end reads to its end without waiting on a guess.
    std::string written() {
        std::fclose(out_);
        out_ = nullptr;
        std::string bytes;
        char buf[4096];
        pollfd p{master_, POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) {
                break;  // EIO: no slave end open any more
            }
            bytes.append(buf, static_cast<size_t>(n));
        }
        return bytes;
    }
    int master_ = -1;
    FILE *out_ = nullptr;
};

TEST_F(Terminal, EachRedrawFollowsTheWidthOfTheMoment) {
    fake_now = 1000;
    {
        ProgressLine line(true, out_, fake_clock);
        resize(30);
        line.transfer(0, 167772160);
        fake_now += 20000;
        resize(80);
        line.transfer(83886080, 167772160);
        resize(0);  // a terminal that does not know its width
        fake_now += 20000;
        line.transfer(167772160, 167772160);
        resize(12);
        line.percent(70);
        line.finish();
        line.item("logical device", 3, 4);
        line.clear();
    }
    EXPECT_EQ(written(),
              "\rSent 0%\033[K"
              "\rSent 83886080 of 167772160 bytes (50%), 4.0 MiB/s\033[K"
              "\rSent 167772160 of 167772160 bytes (100%), 4.0 MiB/s\033[K"
              "\rUpdate 70%\033[K\n"
              "\r3 of 4\033[K\r\033[K");
}

}  // namespace
