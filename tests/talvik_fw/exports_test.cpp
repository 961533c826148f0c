// The exported C functions of the firmware update group, with the platform
// calls they make defined here: the test program's definitions take the
// place of the libraries'.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <platform/grindel.h>
#include <platform/moskel.h>
#include <platform/trova.h>

#include "talvik.h"

namespace {

// The C functions defined below take their answers from these globals and record here what they
// were asked. A test sets the answers, calls an export and then inspects the records.
int g_selector = 0;
int g_feature = 0;
int g_verify_result = 0;
std::vector<std::string> g_features_asked;
std::vector<std::string> g_log;
bool g_block_zero = false;
// The start values differ from the zeros that the test expects, so a first call that never arrives
// can't pass for one with zero arguments.
int g_verify_args[2] = {-1, -1};

// The 0 in the attribute says that the arguments come as a va_list, so the compiler checks the
// format string alone. Text beyond 511 characters is cut.
__attribute__((format(printf, 2, 0))) void logLine(int level, const char *format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    g_log.push_back("<" + std::to_string(level) + ">" + text);
}

}  // namespace

extern "C" {
int GetFwUploadSelector(void) { return g_selector; }
int IsFeatureEnabled(const char *name) {
    g_features_asked.push_back(name);
    return g_feature;
}
// Reads 1680 bytes, so the caller's block must be at least that long. The flag starts true, and
// one non-zero byte turns it false for the rest of the loop.
int VerifyFirmwareImage(void *block, int a, int b) {
    const unsigned char *p = static_cast<const unsigned char *>(block);
    g_block_zero = true;
    for (int i = 0; i < 1680; ++i) {
        g_block_zero = g_block_zero && p[i] == 0;
    }
    g_verify_args[0] = a;
    g_verify_args[1] = b;
    return g_verify_result;
}
void IDBG_LINUXAPP_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    logLine(level, format, args);
    va_end(args);
}
void IDBG_LINUXAPP_Runtime_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    logLine(level, format, args);
    va_end(args);
}
}

namespace {

class Exports : public testing::Test {
  protected:
    // The result and the zero-block flag of the verify call aren't reset here; the test that uses
    // them sets both before each call.
    void SetUp() override {
        g_log.clear();
        g_features_asked.clear();
        g_selector = 0;
        g_feature = 0;
    }
};

TEST_F(Exports, DualImageSelectorFromTheUploadSelector) {
    struct Case {
        int selector, result;
        bool failure_printed;
    };
    // Selectors 0 to 2 give 1, 3 gives 8, and values outside that range give -1 with the printed
    // message. The last row is the smallest int, written as a subtraction because 2147483648
    // doesn't fit an int.
    const Case cases[] = {{0, 1, false},
                          {1, 1, false},
                          {2, 1, false},
                          {3, 8, false},
                          {4, -1, true},
                          {-1, -1, true},
                          {-2147483647 - 1, -1, true}};
    for (const Case &c : cases) {
        g_selector = c.selector;
        g_log.clear();
        int result = 0;
        testing::internal::CaptureStdout();
        result = getDualImageFlashSelector();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.selector;
        EXPECT_EQ(out, c.failure_printed ? "Failed to open dual image config file\n" : "")
            << c.selector;
        ASSERT_EQ(g_log.size(), 1u);
        EXPECT_EQ(g_log[0],
                  "<135>[fwupdate:170]GetFwUploadSelector() => " + std::to_string(c.selector));
    }
}

TEST_F(Exports, FlashTypeCodes) {
    struct Case {
        const char *name;
        int selector, code;
    };
    // Selector 3 leaves the codes of the first two names at 1 and 2 but makes the dual image name
    // 8. Names must match exactly: other case, a trailing space or an empty name gives -1.
    const Case cases[] = {
        {"FULLFwUpdate", 3, 1},      {"SECTIONFwUpdate", 3, 2},    {"DUALIMAGEFwUpdate", 3, 8},
        {"DUALIMAGEFwUpdate", 0, 1}, {"DUALIMAGEFwUpdate", 4, -1}, {"DUALIMAGEFwUpdate", -1, -1},
        {"fullfwupdate", 0, -1},     {"FULLFwUpdate ", 0, -1},     {"", 0, -1},
    };
    for (const Case &c : cases) {
        g_selector = c.selector;
        g_log.clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(getFlashTypeCode(c.name), c.code) << c.name << " " << c.selector;
        // The text is dropped because the test above already checks it, but the call is still
        // needed to end the capture before the next round starts one.
        testing::internal::GetCapturedStdout();
        ASSERT_FALSE(g_log.empty());
        EXPECT_EQ(g_log[0], std::string("<135>[fwupdate:260]flashtype_str=") + c.name);
        // Only the dual image name reads the selector.
        EXPECT_EQ(g_log.size(), std::strcmp(c.name, "DUALIMAGEFwUpdate") == 0 ? 2u : 1u);
    }
}

TEST_F(Exports, DualImageSupportOnlyForExactlyOne) {
    const struct { int feature, result; } cases[] = {{1, 1}, {0, 0}, {2, 0}, {-1, 0}};
    for (const auto &c : cases) {
        g_feature = c.feature;
        EXPECT_EQ(checkDualImageSupport(), c.result) << c.feature;
    }
    for (const std::string &name : g_features_asked) {
        EXPECT_EQ(name, "CONFIG_DEZ_FEATURE_GLOBAL_DUAL_IMAGE_SUPPORT");
    }
}

TEST_F(Exports, VerifyFirmwareImagePassesAZeroBlockAndTheResult) {
    for (int want : {0, 7, -3}) {
        g_verify_result = want;
        // Cleared before each call, so it can be true afterwards only if the verify function
        // really ran and saw zeros.
        g_block_zero = false;
        EXPECT_EQ(do_VerifyFirmwareImage(), want);
        EXPECT_TRUE(g_block_zero);
        EXPECT_EQ(g_verify_args[0], 0);
        EXPECT_EQ(g_verify_args[1], 0);
    }
    EXPECT_TRUE(g_log.empty());
}

}  // namespace
