// The POST code object against a recorded world (snoop_world.c): paths,
// request numbers, what reaches the caller's buffer, traces and closing.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiwal.h"
#include "snoop_world.h"

namespace {

// The requests are unsigned long, as ioctl takes them on Linux. Their top bit is set, so passing
// one through a 32-bit int would extend the sign on a 64-bit system and the comparison would fail.
constexpr unsigned long kReadPrevious = 0x80047300UL;
constexpr unsigned long kReadCurrent = 0x80047301UL;
constexpr unsigned long kEnableIrq = 0x80047302UL;
constexpr unsigned long kDisableIrq = 0x80047303UL;
// Buffers are filled with this before a call, so a byte that still holds it was not written. Zero
// would not do, because the code under test clears its own buffer to zeros.
constexpr unsigned char kUntouched = 0xA5;

// Both texts are compared whole, including the spelling, the number in the prefix and the space
// before the newline.
const char kOpenReadFailed[] = "[kiwal:65]opening gpio device failed tooohhoo \n";
const char kOpenIrqFailed[] = "[kiwal:189]opening snoop device failed \n";

// Gives the four read functions one signature, so each test can run the same checks over all of
// them. The plain forms are wrapped in lambdas that drop the channel.
struct ReadFunction {
    const char *name;
    int (*call)(unsigned char *buffer, int capacity, int channel);
    unsigned long request;
    bool takes_channel;  // the plain forms always read channel 0
};

const ReadFunction kReadFunctions[] = {
    {"ReadCurrentBiosCode", [](unsigned char *b, int c, int) { return ReadCurrentBiosCode(b, c); },
     kReadCurrent, false},
    {"ReadCurrentBiosCodeByCh", ReadCurrentBiosCodeByCh, kReadCurrent, true},
    {"ReadPreviousBiosCode",
     [](unsigned char *b, int c, int) { return ReadPreviousBiosCode(b, c); }, kReadPrevious, false},
    {"ReadPreviousBiosCodeByCh", ReadPreviousBiosCodeByCh, kReadPrevious, true},
};

// Here the channel is used twice: it selects the device path and is also the argument of the
// request.
struct IrqFunction {
    const char *name;
    int (*call)(int channel);
    unsigned long request;
};

const IrqFunction kIrqFunctions[] = {
    {"EnableSnoopIRQ", EnableSnoopIRQ, kEnableIrq},
    {"DisableSnoopIRQ", DisableSnoopIRQ, kDisableIrq},
};

// The number is plain decimal without padding, so channel 12 gives /dev/snoop12. INT_MAX gives the
// longest path in these tests, with ten digits.
std::string DevicePath(int channel) { return "/dev/snoop" + std::to_string(channel); }

// The device was opened read-write once, at this path, and closed once.
void ExpectOpenedAndClosed(const std::string &path) {
    // The counts are asserted before the records are read, because entry 0 means nothing if no
    // call was made. A failed assertion leaves only this helper, and the calling test goes on.
    ASSERT_EQ(world.opens, 1);
    EXPECT_EQ(std::string(world.open[0].path), path);
    EXPECT_EQ(world.open[0].flags, 2);
    ASSERT_EQ(world.closes, 1);
    // The descriptor closed must be the one that open returned, which also holds when that is 0.
    EXPECT_EQ(world.closed_fd[0], world.open_result);
}

void ExpectOneTrace(const char *text) {
    ASSERT_EQ(world.traces, 1);
    EXPECT_EQ(world.trace[0].runtime, 1);
    EXPECT_EQ(world.trace[0].level, 135);
    // rfind from position 0 can match only at the start, so this tests a prefix. The format must
    // carry the placeholders itself and not a prefix that was already filled in.
    EXPECT_EQ(std::string(world.trace[0].format).rfind("[%s:%d]", 0), 0u) << world.trace[0].format;
    EXPECT_EQ(std::string(world.trace[0].text), text);
}

class Kiwal : public ::testing::Test {
  protected:
    // The world is one global object, so calls recorded by an earlier test would spoil the counts.
    // Tests that loop over cases reset it again for each case.
    void SetUp() override { world_reset(); }
};

TEST_F(Kiwal, ReadsOpenTheirChannelAndIssueTheirRequest) {
    // Descriptor 0 is a valid descriptor, not a failure.
    for (int fd : {7, 0}) {
        // Covers the default channel, one and two digits, and the largest int, which would show a
        // path buffer that is too short.
        for (int channel : {0, 3, 12, INT_MAX}) {
            for (const ReadFunction &f : kReadFunctions) {
                SCOPED_TRACE(std::string(f.name) + " channel " + std::to_string(channel) + " fd " +
                             std::to_string(fd));
                world_reset();
                world.open_result = fd;
                world.ioctl_result = 300;
                world.codes_written = 300;
                std::vector<unsigned char> codes(1024, kUntouched);
                EXPECT_EQ(f.call(codes.data(), 1024, channel), 300);
                // The plain forms must open channel 0 whatever channel the row passes.
                ExpectOpenedAndClosed(DevicePath(f.takes_channel ? channel : 0));
                ASSERT_EQ(world.ioctls, 1);
                EXPECT_EQ(world.ioctl[0].fd, fd);
                EXPECT_EQ(world.ioctl[0].request, f.request);
                EXPECT_EQ(world.traces, 0);
                EXPECT_EQ(codes[0], world_code(0));
                EXPECT_EQ(codes[299], world_code(299));
                // Codes 0 to 299 were delivered, so index 300 is the first byte that must be left
                // alone although the buffer has room for 1024.
                EXPECT_EQ(codes[300], kUntouched);
            }
        }
    }
}

// The result is the smallest of the count, 1024 and the capacity. The first code handed over is
// the count, limited to 1024, less the result: 1500 codes into 100 bytes give 1024 - 100 = 924.
// With a result of 0 the index is not used.
struct CopyCase {
    int driver_count;  // what the ioctl returns
    int capacity;      // the caller's buffer
    int want_result;
    int want_first;  // index in the driver's list of the first code handed over
};

// The driver writes at most its 1024-byte buffer whatever count it reports.
const CopyCase kCopyCases[] = {
    {300, 100, 100, 200},                          // short buffer: the end of the list
    {50, 100, 50, 0},                              // room to spare: all of it
    {100, 100, 100, 0},                            // exact fit
    {101, 100, 100, 1},                            // one too many: the oldest is dropped
    {1, 1, 1, 0},          {0, 100, 0, 0},         // nothing captured
    {1024, 1024, 1024, 0},                         // the whole driver buffer
    {1500, 100, 100, 924},                         // count beyond 1024 is taken as 1024
    {1025, 1024, 1024, 0}, {300, 0, 0, 0},         // no room: nothing copied
    {0, 0, 0, 0},          {5000, 2000, 1024, 0},  // buffer larger than 1024: all 1024 codes
    {1500, 1100, 1024, 0},
};

// When the list does not fit, the newest codes at its end are kept and the older ones dropped.
// Each case runs through all four functions, since they must agree on this.
TEST_F(Kiwal, ReadHandsTheCallerTheEndOfTheDriversList) {
    for (const CopyCase &c : kCopyCases) {
        for (const ReadFunction &f : kReadFunctions) {
            SCOPED_TRACE(std::string(f.name) + ": " + std::to_string(c.driver_count) +
                         " codes into " + std::to_string(c.capacity));
            world_reset();
            world.ioctl_result = c.driver_count;
            // The driver can report more codes than it writes, so the two numbers are set apart: a
            // count of 1500 still fills only 1024 bytes.
            world.codes_written = c.driver_count < 1024 ? c.driver_count : 1024;
            // Exactly the capacity, so the sanitizer sees any write past it.
            std::vector<unsigned char> codes(static_cast<size_t>(c.capacity), kUntouched);
            ASSERT_EQ(f.call(codes.data(), c.capacity, 3), c.want_result);
            for (int i = 0; i < c.capacity; i++) {
                // Bytes beyond the result must keep their fill: with 50 codes into 100 bytes,
                // indexes 50 to 99 stay untouched.
                const unsigned char want =
                    i < c.want_result ? world_code(c.want_first + i) : kUntouched;
                ASSERT_EQ(codes[static_cast<size_t>(i)], want) << "at " << i;
            }
            ExpectOpenedAndClosed(DevicePath(f.takes_channel ? 3 : 0));
            EXPECT_EQ(world.ioctls, 1);
        }
    }
}

// A start index computed as 1024 less a negative capacity would lie beyond the driver's buffer,
// and a negative length turned into size_t would be huge. The call must therefore fail with -1
// before it copies.
TEST_F(Kiwal, ReadWithNegativeCapacityCopiesNothing) {
    for (int capacity : {-1, -2, -924, INT_MIN}) {
        for (const ReadFunction &f : kReadFunctions) {
            SCOPED_TRACE(std::string(f.name) + " capacity " + std::to_string(capacity));
            world_reset();
            world.ioctl_result = 1500;
            world.codes_written = 1024;
            std::vector<unsigned char> codes(2048, kUntouched);
            // The pointer lies in the middle of the vector, so a stray write within 1024 bytes on
            // either side shows in the comparison below.
            EXPECT_EQ(f.call(codes.data() + 1024, capacity, 0), -1);
            EXPECT_EQ(codes, std::vector<unsigned char>(2048, kUntouched));
            // Only the balance is checked, so the capacity may be refused before or after the
            // device is opened, but an opened device must be closed.
            EXPECT_EQ(world.opens, world.closes);
        }
    }
}

TEST_F(Kiwal, BufferIsClearedBeforeEachRead) {
    // A full read first leaves codes on the stack where the next read's
    // buffer lies; a driver that then fills fewer bytes than it counts must
    // leave zeros there, not those codes.
    world.ioctl_result = 1024;
    world.codes_written = 1024;
    std::vector<unsigned char> first(1024);
    ASSERT_EQ(ReadCurrentBiosCode(first.data(), 1024), 1024);

    // The world is not reset here, so the second read is recorded behind the first. The driver now
    // counts 10 codes but writes 4, and the other 6 must be zeros.
    world.ioctl_result = 10;
    world.codes_written = 4;
    std::vector<unsigned char> codes(10, kUntouched);
    ASSERT_EQ(ReadCurrentBiosCode(codes.data(), 10), 10);
    EXPECT_EQ(codes, (std::vector<unsigned char>{world_code(0), world_code(1), world_code(2),
                                                 world_code(3), 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(world.ioctls, 2);
    // The world notes for each request whether the buffer was clear when it arrived, which tests
    // the clearing even if the two reads use different stack memory.
    EXPECT_TRUE(world.ioctl[0].buffer_was_clear);
    EXPECT_TRUE(world.ioctl[1].buffer_was_clear);
}

// With no descriptor there must be no request and no close. The single trace and -1 are all that
// the caller gets, and its buffer keeps its contents.
TEST_F(Kiwal, ReadOfMissingDeviceTracesAndFails) {
    for (const ReadFunction &f : kReadFunctions) {
        SCOPED_TRACE(f.name);
        world_reset();
        world.open_result = -1;
        std::vector<unsigned char> codes(100, kUntouched);
        EXPECT_EQ(f.call(codes.data(), 100, 5), -1);
        ExpectOneTrace(kOpenReadFailed);
        EXPECT_EQ(world.ioctls, 0);
        EXPECT_EQ(world.closes, 0);
        EXPECT_EQ(codes, std::vector<unsigned char>(100, kUntouched));
    }
}

// A negative answer other than -1 is also reported as -1, so -22 does not reach the caller. Unlike
// a failed open, a refused request leaves no trace, but the device must still be closed.
TEST_F(Kiwal, RefusedReadClosesDeviceAndFails) {
    for (int refusal : {-1, -22}) {
        for (const ReadFunction &f : kReadFunctions) {
            SCOPED_TRACE(std::string(f.name) + " ioctl " + std::to_string(refusal));
            world_reset();
            world.ioctl_result = refusal;
            std::vector<unsigned char> codes(100, kUntouched);
            EXPECT_EQ(f.call(codes.data(), 100, 2), -1);
            ExpectOpenedAndClosed(DevicePath(f.takes_channel ? 2 : 0));
            EXPECT_EQ(world.traces, 0);
            EXPECT_EQ(codes, std::vector<unsigned char>(100, kUntouched));
        }
    }
}

// Unlike the reads, these functions return the driver's answer unchanged, so 1 stays 1. The device
// is closed again even when the answer is -1.
TEST_F(Kiwal, InterruptRequestCarriesTheChannelAndPassesTheAnswerOn) {
    for (int answer : {0, 1, -1}) {
        for (int channel : {0, 3, INT_MAX}) {
            for (const IrqFunction &f : kIrqFunctions) {
                SCOPED_TRACE(std::string(f.name) + " channel " + std::to_string(channel) +
                             " answer " + std::to_string(answer));
                world_reset();
                world.ioctl_result = answer;
                EXPECT_EQ(f.call(channel), answer);
                ExpectOpenedAndClosed(DevicePath(channel));
                ASSERT_EQ(world.ioctls, 1);
                EXPECT_EQ(world.ioctl[0].fd, world.open_result);
                EXPECT_EQ(world.ioctl[0].request, f.request);
                // The argument is the channel number itself and not a pointer to it. Going through
                // unsigned widens it without extending a sign.
                EXPECT_EQ(world.ioctl[0].arg,
                          static_cast<uintptr_t>(static_cast<unsigned>(channel)));
                EXPECT_EQ(world.traces, 0);
            }
        }
    }
}

// The trace differs from that of the reads, so the two ways of opening cannot share one message.
// The path is checked as well, since the channel must be used even when the open fails.
TEST_F(Kiwal, InterruptRequestOnMissingDeviceTracesAndFails) {
    for (const IrqFunction &f : kIrqFunctions) {
        SCOPED_TRACE(f.name);
        world_reset();
        world.open_result = -1;
        EXPECT_EQ(f.call(4), -1);
        EXPECT_EQ(world.opens, 1);
        EXPECT_EQ(std::string(world.open[0].path), "/dev/snoop4");
        ExpectOneTrace(kOpenIrqFailed);
        EXPECT_EQ(world.ioctls, 0);
        EXPECT_EQ(world.closes, 0);
    }
}

}  // namespace
