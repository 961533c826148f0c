// The opt-in settings: the --json word, the two environment settings, the
// exit status table and the progress line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "doubles/argv.h"
#include "run_settings.h"

using namespace orvix_app;

namespace {

// One row of the exit status table; outcome_status is the setting of the same name in RunSettings.
struct ExitCase {
    Outcome outcome;
    bool outcome_status;
    int want;
};

// The setting changes a single result: Failed goes from 0 to 1. Refused gives 255 and Usage gives
// 0 with or without it, so callers that do not opt in see a failed command end with 0.
TEST(ExitStatus, TableOfOutcomesWithAndWithoutTheSetting) {
    const ExitCase cases[] = {
        {Outcome::Usage, false, 0},  {Outcome::Succeeded, false, 0},
        {Outcome::Failed, false, 0}, {Outcome::Refused, false, 255},
        {Outcome::Usage, true, 0},   {Outcome::Succeeded, true, 0},
        {Outcome::Failed, true, 1},  {Outcome::Refused, true, 255},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exit_status(c.outcome, c.outcome_status), c.want)
            << "outcome " << static_cast<int>(c.outcome) << " setting " << c.outcome_status;
    }
}

// The first four members are the inputs and the last two the wanted decisions. A null pointer
// stands for an environment variable that is not set.
struct SettingsCase {
    bool json;
    const char *exit_env;
    const char *progress_env;
    bool tty;
    bool outcome_status;
    bool progress;
};

// The two decisions are independent. The outcome status is on with --json or with the exact word
// "outcome". Progress is on for "1", off for "0", and follows the terminal for other values.
TEST(Settings, JsonOrTheEnvironmentDecide) {
    const SettingsCase cases[] = {
        {false, nullptr, nullptr, false, false, false},
        {true, nullptr, nullptr, false, true, false},
        {false, "outcome", nullptr, false, true, false},
        {false, "Outcome", nullptr, false, false, false},  // the word exactly
        {false, "", nullptr, false, false, false},
        {false, "legacy", nullptr, false, false, false},
        {true, "legacy", nullptr, false, true, false},  // --json always tells the outcome
        {false, nullptr, nullptr, true, false, true},   // a terminal shows progress
        {false, nullptr, "0", true, false, false},
        {false, nullptr, "1", false, false, true},
        {false, nullptr, "yes", false, false, false},  // anything else: the terminal decides
        {false, nullptr, "yes", true, false, true},
    };
    for (const auto &c : cases) {
        // The environment values and the terminal state are passed in, so the cases run without
        // changing the process environment.
        const RunSettings s = decide_settings(c.json, c.exit_env, c.progress_env, c.tty);
        EXPECT_EQ(s.json, c.json);
        // A null char pointer must not be streamed, so an unset variable is shown as a word.
        EXPECT_EQ(s.outcome_status, c.outcome_status)
            << (c.exit_env ? c.exit_env : "(unset)") << " json " << c.json;
        EXPECT_EQ(s.progress, c.progress)
            << (c.progress_env ? c.progress_env : "(unset)") << " tty " << c.tty;
    }
}

struct WordsCase {
    std::vector<std::string> in;
    std::vector<std::string> out;
    bool json;
};

// Only the exact word is taken, wherever it stands and however often. Between the data words 2e
// and 57 it is removed and the two become neighbours, while --JSON and --json=1 stay for the later
// parser.
TEST(JsonWord, TakenAnywhereOthersKeepTheirOrder) {
    const WordsCase cases[] = {
        {{"orvix-app"}, {"orvix-app"}, false},
        {{"orvix-app", "--json"}, {"orvix-app"}, true},
        {{"orvix-app", "--json", "-v", "2", "--getPhyDrvInfo", "0"},
         {"orvix-app", "-v", "2", "--getPhyDrvInfo", "0"},
         true},
        {{"orvix-app", "--SendNMCommand", "2e", "--json", "57"},
         {"orvix-app", "--SendNMCommand", "2e", "57"},
         true},
        {{"orvix-app", "--json", "--json"}, {"orvix-app"}, true},
        {{"orvix-app", "--JSON", "-json", "--json=1"},
         {"orvix-app", "--JSON", "-json", "--json=1"},
         false},
    };
    for (const auto &c : cases) {
        // Argv takes the arguments and the program name separately, so each case needs at least
        // one word.
        doubles::Argv args({c.in.begin() + 1, c.in.end()}, c.in.front());
        char **argv = args.argv();
        bool json = false;
        // The words are closed up inside argv itself, and the returned count replaces the old one.
        const int argc = take_json_words(args.argc(), argv, &json);
        std::vector<std::string> got(argv, argv + argc);
        EXPECT_EQ(got, c.out);
        // The null that ends argv has to move to the new end, or code that walks up to it would
        // run on into leftover words.
        EXPECT_EQ(argv[argc], nullptr);
        EXPECT_EQ(json, c.json);
    }
}

struct TransferCase {
    uint64_t sent, total, ms;
    const char *want;
};

// Percentages and rates are cut, not rounded: 1536 of 4096 is 37.5 % and shows 37 %, and 70 bytes
// in 1 ms are 68.36 KiB/s and show 68.3. More sent than the total stays at 100 %, a total of 0
// counts as complete, and no elapsed time means no rate.
TEST(Progress, TransferLineShowsBytesPercentAndRate) {
    const TransferCase cases[] = {
        {0, 65536, 0, "Sent 0 of 65536 bytes (0%)"},
        {16384, 65536, 1000, "Sent 16384 of 65536 bytes (25%), 16.0 KiB/s"},
        {16777216, 16777216, 4000, "Sent 16777216 of 16777216 bytes (100%), 4.0 MiB/s"},
        {500, 1000, 1000, "Sent 500 of 1000 bytes (50%), 500 B/s"},
        {0, 0, 0, "Sent 0 of 0 bytes (100%)"},
        {70, 64, 1, "Sent 70 of 64 bytes (100%), 68.3 KiB/s"},
        {1536, 4096, 1000, "Sent 1536 of 4096 bytes (37%), 1.5 KiB/s"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(format_transfer(c.sent, c.total, c.ms), c.want);
    }
}

// The fake time in milliseconds. It moves only when a test changes it, which makes the rates
// exact.
uint64_t fake_now = 0;
uint64_t fake_clock() { return fake_now; }

// Collects what a ProgressLine writes as a string. The body is a plain function pointer, so the
// lambdas passed in cannot capture anything.
std::string run_line(bool enabled, void (*body)(ProgressLine &)) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buf, &size);
    {
        // The inner scope ends the line's life before the stream is closed, so output from its
        // destructor would still be collected.
        ProgressLine line(enabled, out, fake_clock);
        body(line);
    }
    // open_memstream guarantees the buffer and its size only after a flush or close, and the
    // buffer is then the caller's to free.
    std::fclose(out);
    std::string text(buf, size);
    std::free(buf);
    return text;
}

// The clock starts at 5000 so that a rate taken from absolute time would show: 128 bytes over the
// 1000 ms since the first call are 128 B/s, but over 6000 ms they would be 21. The body does not
// call finish, yet one newline must end the line.
TEST(Progress, OneUpdatingLineEndedOnce) {
    fake_now = 5000;
    const std::string text = run_line(true, [](ProgressLine &p) {
        p.transfer(0, 256);
        fake_now += 1000;
        p.transfer(1, 256);  // still 0 %: not shown again
        p.transfer(128, 256);
        p.transfer(256, 256);
    });
    EXPECT_EQ(text,
              "\rSent 0 of 256 bytes (0%)\033[K"
              "\rSent 128 of 256 bytes (50%), 128 B/s\033[K"
              "\rSent 256 of 256 bytes (100%), 256 B/s\033[K\n");
}

// A repeated percentage is not drawn again and a second finish adds no second newline. After clear
// the line is erased and no newline follows, so the next output starts on the same row.
TEST(Progress, PercentAndItemsAndClear) {
    EXPECT_EQ(run_line(true,
                       [](ProgressLine &p) {
                           p.percent(0);
                           p.percent(0);
                           p.percent(40);
                           p.finish();
                           p.finish();
                       }),
              "\rUpdate progress 0%\033[K\rUpdate progress 40%\033[K\n");
    EXPECT_EQ(run_line(true,
                       [](ProgressLine &p) {
                           p.item("physical device", 1, 2);
                           p.item("physical device", 2, 2);
                           p.clear();
                       }),
              "\rWaiting for physical device 1 of 2\033[K"
              "\rWaiting for physical device 2 of 2\033[K\r\033[K");
}

// Even finish must stay silent here, or redirected output would gain an empty line.
TEST(Progress, DisabledWritesNothing) {
    EXPECT_EQ(run_line(false,
                       [](ProgressLine &p) {
                           p.transfer(1, 2);
                           p.percent(5);
                           p.item("x", 1, 1);
                           p.finish();
                       }),
              "");
}

}  // namespace
