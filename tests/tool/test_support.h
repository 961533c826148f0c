// Small helpers shared by the orvix-app unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "component_message.h"
#include "doubles/argv.h"
#include "entry.h"
#include "fake_platform.h"
#include "flash_component.h"
#include "orvix_app.h"
#include "report.h"
#include "tool_test_state.h"

namespace orvix_app::update {
// The ME answer as printed after a successful call.
inline std::string format_nm_response(const uint8_t *response, uint16_t length) {
    return format_nm_answer(decode_nm_answer(response, length));
}
}  // namespace orvix_app::update

namespace support {

using doubles::Argv;

// The wire record as the service sees it, built independently of the tool.
inline std::vector<uint8_t> record(uint16_t command, uint8_t target, int32_t status,
                                   uint16_t length, const std::vector<uint8_t> &payload = {}) {
    // The record always has its full 65548 bytes, whatever the length field says, so a comparison
    // also finds stray bytes behind the payload. Byte 3 and everything not set below stay zero.
    // The payload starts at byte 10 and must fit in the 65538 bytes left, as its size is not
    // checked here.
    std::vector<uint8_t> bytes(65548, 0);
    bytes[0] = static_cast<uint8_t>(command & 0xFF);
    bytes[1] = static_cast<uint8_t>(command >> 8);
    bytes[2] = target;
    const auto s = static_cast<uint32_t>(status);
    for (int i = 0; i < 4; ++i) {
        // Low byte first in bytes 4 to 7: a status of -3 becomes FD FF FF FF.
        bytes[4 + i] = static_cast<uint8_t>(s >> (8 * i));
    }
    // The length is stored as given and not taken from the payload, so a test can describe a
    // record that announces 70 bytes but holds only the first 6.
    bytes[8] = static_cast<uint8_t>(length & 0xFF);
    bytes[9] = static_cast<uint8_t>(length >> 8);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        bytes[10 + i] = payload[i];
    }
    return bytes;
}

// Low byte first: 0x12345678 gives 78 56 34 12, and -1 gives four FF bytes.
inline std::vector<uint8_t> le32(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// First differing byte, for readable failures on 64 KiB records.
inline std::string first_difference(const std::vector<uint8_t> &got,
                                    const std::vector<uint8_t> &want) {
    // Sizes are compared first so that the loop can index both vectors; an empty result means they
    // are equal.
    if (got.size() != want.size()) {
        return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) +
                   " != " + std::to_string(want[i]);
        }
    }
    return "";
}

// Bytes 0, 1, 2, ... as an image of `size` bytes (a pattern that shows shifts).
inline std::vector<uint8_t> pattern(std::size_t size) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The i * 7 term alone would repeat after 256 bytes, making 64-byte pieces 0 and 4 equal.
        // Adding i / 251 breaks that: byte 0 is 0, but byte 256 is 1792 + 1, stored as 1.
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

class TempDir {
  public:
    TempDir() {
        const char *base = std::getenv("TMPDIR");
        std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                            "/orvix-app-test.XXXXXX";
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer with
        // its own terminator.
        std::vector<char> buffer(templ.begin(), templ.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) {
            path_ = buffer.data();
        }
    }
    ~TempDir() {
        // The error_code form reports failure without throwing, which matters in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the directory while the other object still uses it.
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // An existing file of the same name is replaced. The stream closes on return, so the bytes are
    // written out before the caller opens the path.
    std::string file(const std::string &name, const std::vector<uint8_t> &bytes) const {
        const std::string full = path_ + "/" + name;
        std::ofstream out(full, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return full;
    }
    // Only builds the name and creates nothing, which suits a missing file or a pipe.
    std::string path(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Files that are no image: each must be refused at once, never read.
struct SpecialImage {
    const char *name;
    std::string path;
    int error;  // what the refusal reports
    bool (*is)(mode_t);
};

inline bool is_fifo(mode_t m) { return S_ISFIFO(m); }
inline bool is_socket(mode_t m) { return S_ISSOCK(m); }
inline bool is_char_device(mode_t m) { return S_ISCHR(m); }

inline std::vector<SpecialImage> special_images(const TempDir &dir) {
    std::vector<SpecialImage> out;
    // No writer: a blocking open would wait for one forever.
    const std::string fifo = dir.path("fifo");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    out.push_back({"fifo", fifo, EINVAL, is_fifo});
    // A socket file outlives its socket; opening it fails in the kernel.
    const std::string sock = dir.path("sock");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
    out.push_back({"socket", sock, ENXIO, is_socket});
    // Through a link, so that no run could ever remove the device itself.
    const std::string chr = dir.path("null");
    EXPECT_EQ(::symlink("/dev/null", chr.c_str()), 0);
    out.push_back({"character device", chr, EINVAL, is_char_device});
    return out;
}

inline std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every test starts from a clean tool state and a clean fake.
class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }

    // A text run's report, whose outcome the tests read: what failed first
    // ("" when nothing did).
    std::string error() const { return failure_named(*report_); }
    void new_report(bool json = false) {
        report_ = std::make_unique<orvix_app::Report>(orvix_app::RunSettings{.json = json}, stderr,
                                                      [] { return uint64_t{0}; });
        s.report = report_.get();
    }

  public:
    // Four 64 KiB records: kept off the stack.
    std::unique_ptr<ToolState> state_ = std::make_unique<ToolState>();
    // Bound to *state_, so it must stay declared after it: members are initialized in declaration
    // order.
    ToolState &s = *state_;
    std::unique_ptr<orvix_app::Report> report_;
};

}  // namespace support
