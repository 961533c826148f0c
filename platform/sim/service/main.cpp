// orvix-simd: the simulated component service, a foreground daemon.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "server.h"

namespace {

// The write end belongs to on_stop and the read end goes to server.run. It sits at file scope
// because a signal handler gets no argument that could carry it. Main fills it before it installs
// the handler, so on_stop does not see the -1 values.
int stop_pipe[2] = {-1, -1};

extern "C" void on_stop(int) {
    // The signal can land between a failed call and the code that reads its errno, so the value is
    // put back before returning. The handler does nothing beyond write, which is
    // async-signal-safe.
    int saved = errno;
    char byte = 1;
    // The pipe is non-blocking: a full pipe already says "stop".
    ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

void usage(FILE *out) {
    std::fputs(
        "usage: orvix-simd [--socket PATH] [--state DIR] [--scenario FILE] [--trace]\n"
        "                  [--journal FILE] [--idle-timeout SECONDS]\n"
        "                  [--session-timeout SECONDS] [--max-sessions N] [--ready-fd FD]\n"
        "  --socket PATH     listen here (default $ORVIX_SOCKET, else /run/orvix-sim/orvix.sock)\n"
        "  --state DIR       directory for uploaded images (default /run/orvix-sim/state)\n"
        "  --scenario FILE   the simulated BMC (JSON); built-in defaults without it\n"
        "  --trace           one line per exchange on standard output\n"
        "  --journal FILE    append one JSON object per exchange to FILE\n"
        "  --idle-timeout S  close clients silent for S seconds (default 30)\n"
        "  --session-timeout S\n"
        "                    close update sessions unused for S seconds (default 600, 0: never)\n"
        "  --max-sessions N  update sessions open at once (default 64)\n"
        "  --ready-fd FD     write \"ready\" and a newline to FD once serving, then close it\n",
        out);
}

// Makes the last path component only, so its parent must exist. On false, errno holds the reason,
// and main puts it in its message.
bool make_dir(const std::string &path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        // EEXIST also comes back for a plain file of that name, so the type is checked. stat
        // follows a symbolic link, so a link to a directory is accepted.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            // The stat call succeeded and left no useful errno, so one is set for the caller's
            // strerror.
            errno = ENOTDIR;
            return false;
        }
        return true;
    }
    return false;
}

// Exit status 1 is for bad option values and start or run errors. refuse below gives 2, with the
// usage text, when the command line itself cannot be parsed.
int fail(const std::string &message) {
    std::fprintf(stderr, "orvix-simd: %s\n", message.c_str());
    return 1;
}

int refuse(const std::string &message) {
    std::fprintf(stderr, "orvix-simd: %s\n", message.c_str());
    usage(stderr);
    return 2;
}

// A whole decimal number from low to high, or nullopt.
std::optional<long> number(const char *text, long low, long high) {
    // strtol reports overflow only through errno, so an old value must be cleared first. An empty
    // text leaves end at text, and "30s" leaves it at the "s"; both give nullopt.
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::string bad_scenario(const std::string &path, const std::string &pointer,
                         const std::string &what) {
    return "bad scenario " + path + ": at \"" + pointer + "\": " + what;
}

// The values start at 256, above any character code, so they can share one switch with 'h' and
// ':'. The default branch also relies on this to tell a long option from a letter.
enum Option {
    kSocket = 256,
    kState,
    kScenario,
    kTrace,
    kJournal,
    kIdle,
    kSession,
    kMaxSessions,
    kReadyFd,
    kVersion
};

}  // namespace

int main(int argc, char **argv) {
    const char *env_socket = std::getenv("ORVIX_SOCKET");
    simd::ServerOptions options;
    // An empty variable counts as unset. A later --socket replaces either choice.
    options.socket_path =
        env_socket != nullptr && *env_socket != '\0' ? env_socket : "/run/orvix-sim/orvix.sock";
    std::string state_dir = "/run/orvix-sim/state";
    std::string scenario_path;
    std::string journal_path;
    simd::SessionLimits limits;
    limits.idle_ms = 600 * 1000LL;

    static const struct option long_options[] = {
        {"socket", required_argument, nullptr, kSocket},
        {"state", required_argument, nullptr, kState},
        {"scenario", required_argument, nullptr, kScenario},
        {"trace", no_argument, nullptr, kTrace},
        {"journal", required_argument, nullptr, kJournal},
        {"idle-timeout", required_argument, nullptr, kIdle},
        {"session-timeout", required_argument, nullptr, kSession},
        {"max-sessions", required_argument, nullptr, kMaxSessions},
        {"ready-fd", required_argument, nullptr, kReadyFd},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    // Silences getopt's own messages, since refuse prints them in this program's form.
    opterr = 0;
    for (;;) {
        int previous = optind;
        // "+": stop at the first word that is no option, so the word at
        // `previous` is the one getopt looked at.
        int opt = getopt_long(argc, argv, "+:h", long_options, nullptr);
        if (opt == -1) {
            break;
        }
        const char *word = argv[previous < argc ? previous : argc - 1];
        // Cuts "--trace=1" down to "--trace", so messages name the option without its value.
        std::string name(word, std::strcspn(word, "="));
        switch (opt) {
            case 'h':
                usage(stdout);
                return 0;
            case kVersion:
                std::fputs("orvix-simd " ORVIX_VERSION "\n", stdout);
                return 0;
            case kSocket:
                options.socket_path = optarg;
                break;
            case kState:
                state_dir = optarg;
                break;
            case kScenario:
                scenario_path = optarg;
                break;
            case kTrace:
                options.trace = true;
                break;
            case kJournal:
                journal_path = optarg;
                break;
            case kIdle: {
                auto seconds = number(optarg, 1, 86400);
                if (!seconds) {
                    return fail(std::string("--idle-timeout wants seconds from 1 to 86400, not ") +
                                optarg);
                }
                // The upper limit keeps this in range of an int: 86400 seconds are 86,400,000 ms.
                options.idle_timeout_ms = static_cast<int>(*seconds * 1000);
                break;
            }
            case kSession: {
                // Zero is accepted here, unlike for --idle-timeout, because it turns the session
                // timeout off.
                auto seconds = number(optarg, 0, 86400);
                if (!seconds) {
                    return fail(
                        std::string("--session-timeout wants seconds from 0 to 86400, not ") +
                        optarg);
                }
                limits.idle_ms = *seconds * 1000LL;
                break;
            }
            case kMaxSessions: {
                auto count = number(optarg, 1, 4096);
                if (!count) {
                    return fail(std::string("--max-sessions wants a number from 1 to 4096, not ") +
                                optarg);
                }
                limits.max_sessions = static_cast<std::size_t>(*count);
                break;
            }
            case kReadyFd: {
                auto fd = number(optarg, 0, INT_MAX);
                // F_GETFD changes nothing and fails on a number that is not an open descriptor, so
                // a wrong one is reported now and not when readiness is announced.
                if (!fd || ::fcntl(static_cast<int>(*fd), F_GETFD) < 0) {
                    return fail(std::string("--ready-fd wants an open descriptor, not ") + optarg);
                }
                options.ready_fd = static_cast<int>(*fd);
                ::fcntl(options.ready_fd, F_SETFD, FD_CLOEXEC);
                break;
            }
            case ':':
                // The ':' in the option string makes getopt return this for a missing value, apart
                // from the '?' it gives for other errors.
                return refuse("missing value for " + name);
            default:
                // For a value given to a long option that takes none, optopt holds that option's
                // code: "--trace=1" leaves kTrace, which is 259.
                if (optopt >= 256) {
                    return refuse("option '" + name + "' takes no value");
                }
                // A nonzero optopt here is the short letter that was not known. For an unknown
                // long option it is 0, and the whole word is shown instead.
                if (optopt != 0) {
                    return refuse(std::string("unknown option '-") + static_cast<char>(optopt) +
                                  "'");
                }
                return refuse("unknown option '" + std::string(word) + "'");
        }
    }
    if (optind < argc) {
        return refuse(std::string("unexpected argument '") + argv[optind] + "'");
    }

    // Everything is checked before the state directory is made, so a
    // refused start leaves nothing behind.
    simd::Scenario scenario;
    if (!scenario_path.empty()) {
        try {
            scenario = simd::load_scenario_file(scenario_path);
        } catch (const simd::ScenarioError &e) {
            return fail(bad_scenario(scenario_path, e.pointer, e.what()));
        }
    }
    // Runs without a scenario file too, so the RAID state is set up from the defaults in scenario.
    // It must come before scenario is moved into the service.
    try {
        simd::raid::load(scenario.raid);
    } catch (const simd::ScenarioError &e) {
        // A pointer relative to the section gets the prefix: "/controllers/0" becomes
        // "/raid/controllers/0". One that already starts with "/raid" is kept.
        std::string pointer = e.pointer.rfind("/raid", 0) == 0 ? e.pointer : "/raid" + e.pointer;
        return fail(bad_scenario(scenario_path, pointer, e.what()));
    } catch (const nlohmann::json::exception &e) {
        return fail(bad_scenario(scenario_path, "/raid", simd::json_problem(e)));
    }
    int journal_fd = -1;
    if (!journal_path.empty()) {
        // O_APPEND keeps what an earlier run wrote and puts new records after it.
        journal_fd = ::open(journal_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (journal_fd < 0) {
            return fail("cannot open journal " + journal_path + ": " + std::strerror(errno));
        }
        options.journal_fd = journal_fd;
    }

    // Must precede the sigaction calls, because on_stop writes to this pipe. Non-blocking mode
    // keeps the handler from hanging when the pipe is full.
    if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    // Writing to a client that has gone then fails with EPIPE instead of ending the daemon.
    std::signal(SIGPIPE, SIG_IGN);

    int rc = 0;
    {
        // The inner block destroys the server, then the service, before the journal descriptor is
        // closed below. The server is declared second because it is built on the service.
        simd::Service service(std::move(scenario), state_dir, limits);
        simd::Server server(service, options);
        try {
            // The order matters: a failure to listen comes before the state directory is made, and
            // readiness is announced only after both have worked.
            server.listen();
            if (!make_dir(state_dir)) {
                throw std::runtime_error("cannot use state directory " + state_dir + ": " +
                                         std::strerror(errno));
            }
            std::fprintf(stderr, "orvix-simd: listening on %s\n", options.socket_path.c_str());
            server.announce_ready();
            server.run(stop_pipe[0]);
        } catch (const std::exception &e) {
            // The error is turned into exit status 1 here, so control still reaches the journal
            // close.
            rc = fail(e.what());
        }
    }
    if (journal_fd >= 0) {
        ::close(journal_fd);
    }
    return rc;
}
