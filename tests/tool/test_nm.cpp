// The ME pass-through: what goes to SendNMOEMCommand and how the answer is
// printed.
#include "test_support.h"

using namespace orvix_app;
using namespace orvix_app::update;
using support::ToolTest;

namespace {

// Checks the answer text twice: NmPrinter calls format_nm_response on a prepared buffer, and
// NmCommand sends through the doubles and captures what is printed. Both build the expected text
// from this heading. Byte 0 of an answer is the completion code, and data bytes are shown only
// when it is 0.
const std::string kHead =
    "------------------------------------------------------\n"
    "  Response from ME  \n"
    "------------------------------------------------------\n";

// Breaks the line before each index that is a multiple of 32. Data starts at index 1, so the first
// line holds bytes 1 to 31 and later ones 32 each. A range that begins on a multiple gets no
// leading break; the caller adds it.
std::string hex_run(std::size_t from, std::size_t to) {  // bytes [from, to) of the pattern
    std::string out;
    char cell[8];
    for (std::size_t i = from; i < to; ++i) {
        if (i % 32 == 0 && i != from) {
            out += '\n';
        }
        std::snprintf(cell, sizeof cell, "%02x ", static_cast<unsigned>(i & 0xFF));
        out += cell;
    }
    return out;
}

struct PrintCase {
    const char *name;
    std::vector<uint8_t> head;  // first bytes of the buffer; the rest follow the pattern
    // The reported length, completion code included: 33 means 32 data bytes, of which the last
    // opens a second line. It may exceed the 2048 bytes of the buffer, as 3000 does.
    uint16_t length;
    std::string want;
};

TEST(NmPrinter, CompletionCodeThenEveryDataByte31Then32PerLine) {
    const std::string cc0 = kHead + "Completion Code : 00\n  Response Data : \n";
    const PrintCase cases[] = {
        {"00 57 01 00 11 22", {0x00, 0x57, 0x01, 0x00, 0x11, 0x22}, 6, cc0 + "57 01 00 11 22 \n"},
        {"completion code alone", {0x00}, 1, cc0 + "\n"},
        {"length 0 never counts below zero", {0x00}, 0, cc0 + "\n"},
        {"error completion code prints nothing more",
         {0xC1, 0x01, 0x02},
         3,
         kHead + "Completion Code : c1\n"},
        {"31 data bytes fill the first line", {0x00}, 32, cc0 + hex_run(1, 32) + "\n"},
        {"the 32nd data byte opens the second line",
         {0x00},
         33,
         cc0 + hex_run(1, 32) + "\n" + hex_run(32, 33) + "\n"},
        {"then 32 per line",
         {0x00},
         97,
         cc0 + hex_run(1, 32) + "\n" + hex_run(32, 64) + "\n" + hex_run(64, 96) + "\n" +
             hex_run(96, 97) + "\n"},
        {"a length beyond the buffer is clamped to it",
         {0x00},
         3000,
         cc0 + hex_run(1, 32) + "\n" + hex_run(32, 2048) + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly the tool's buffer size on the heap: the sanitizer sees any
        // read past it.
        std::vector<uint8_t> buffer(2048);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            buffer[i] = static_cast<uint8_t>(i & 0xFF);
        }
        // Overwrites only the first bytes, so the expected data after them is index & 0xFF.
        std::copy(c.head.begin(), c.head.end(), buffer.begin());
        EXPECT_EQ(format_nm_response(buffer.data(), c.length), c.want);
    }
}

class NmCommand : public ToolTest {};

TEST_F(NmCommand, PassesTheParsedBytesAndPrintsTheAnswer) {
    UpdateOptions o{};
    o.nm_command = 0x2E;
    o.nm_request[0] = 0x57;
    o.nm_request[1] = 0x01;
    // A zero byte inside the request shows that its length comes from nm_request_length and not
    // from a terminator.
    o.nm_request[2] = 0x00;
    o.nm_request_length = 3;
    fake::platform.nm_answer = {.rc = 0, .bytes = {0x00, 0x57, 0x01, 0x00, 0x11}, .length = 5};
    new_report();
    testing::internal::CaptureStdout();
    send_nm_command(s, o);
    EXPECT_EQ(error(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              kHead + "Completion Code : 00\n  Response Data : \n57 01 00 11 \n");
    EXPECT_EQ(fake::platform.nm_command, 0x2E);
    EXPECT_EQ(fake::platform.nm_request, (std::vector<uint8_t>{0x57, 0x01, 0x00}));
    // The stored length is the reported one and still counts the completion code.
    EXPECT_EQ(s.nm_response_length, 5);
}

TEST_F(NmCommand, AFailedCallPrintsOneLineAndNoAnswer) {
    // With a failed call not even the heading may appear.
    fake::platform.nm_answer = {.rc = -1, .bytes = {}, .length = 0};
    new_report();
    testing::internal::CaptureStdout();
    send_nm_command(s, UpdateOptions{});
    EXPECT_EQ(error(), "send");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error while send NM OEM command from app\n");
}

TEST_F(NmCommand, ThroughTheEntry) {
    fake::platform.nm_answer = {.rc = 0, .bytes = {0xC1}, .length = 1};
    char *argv[] = {const_cast<char *>("orvix-app"), const_cast<char *>("--SendNMCommand"),
                    const_cast<char *>("0x2e"), nullptr};
    testing::internal::CaptureStdout();
    // The count of 3 leaves out the closing null pointer. The exit status is 0 although the
    // completion code is an error.
    EXPECT_EQ(orvix_app_main(3, argv), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kHead + "Completion Code : c1\n");
    EXPECT_EQ(fake::platform.nm_command, 0x2E);
    EXPECT_TRUE(fake::platform.nm_request.empty());
}

}  // namespace
