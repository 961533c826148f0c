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

// Read end first, write end second, both -1 until catch_signals makes the pipe. It is global
// because a signal handler receives nothing but the signal number: on_stop writes a byte here, and
// Server::run is given the read end.
int stop_pipe[2] = {-1, -1};

// Runs on top of whatever code the signal interrupted, so it keeps to write(), which POSIX allows
// in a handler. Allocation, stdio and locks must stay out of it.
extern "C" void on_stop(int) {
    // The interrupted code may be about to read errno from its own failed call, and write() could
    // overwrite it.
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

// Makes the last component of the path only: a missing parent fails with ENOENT. On false, errno
// holds the reason, which serve() prints.
bool make_dir(const std::string &path) {
    // A directory that already exists is accepted with the mode it has; 0700 applies only to a new
    // one.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st {};
        // EEXIST also comes back for a plain file, so the type is checked. stat() follows links,
        // so a link to a directory passes.
        if (::stat(path.c_str(), &st) != 0) {
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        return true;
    }
    return false;
}

// Exit status 1, for a bad option value, file or system call. refuse() gives 2 and adds the usage,
// for a command line that does not parse.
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
    // strtol reports overflow through errno but does not clear it on success, so an older error
    // would make a good number look bad.
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    // `end` must have moved and must have reached the terminator: "" and "abc" stop at the start,
    // "30s" stops at the 's', and all three are refused. Both bounds are included.
    if (end == text || *end != '\0' || errno != 0 || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::string bad_scenario(const std::string &path, const std::string &pointer,
                         const std::string &what) {
    return "bad scenario " + path + ": at \"" + pointer + "\": " + what;
}

// Starts at 256, above every char value, so parse_command_line can tell these codes from a short
// option's letter in optopt.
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

// What the command line asks for.
struct Config {
    simd::ServerOptions server;
    std::string state_dir = "/run/orvix-sim/state";
    // Empty means no file was given: load_world then keeps the built-in scenario, and with an
    // empty journal_path main opens no journal.
    std::string scenario_path;
    std::string journal_path;
    simd::SessionLimits limits;
};

// An option with a value into `config`; an exit status when it is refused.
std::optional<int> take_value(int opt, const char *value, Config &config) {
    // Only options declared with required_argument get here, so `value` is not null.
    switch (opt) {
        case kSocket:
            config.server.socket_path = value;
            return std::nullopt;
        case kState:
            config.state_dir = value;
            return std::nullopt;
        case kScenario:
            config.scenario_path = value;
            return std::nullopt;
        case kJournal:
            config.journal_path = value;
            return std::nullopt;
        case kIdle: {
            auto seconds = number(value, 1, 86400);
            if (!seconds) {
                return fail(std::string("--idle-timeout wants seconds from 1 to 86400, not ") +
                            value);
            }
            // The upper bound keeps the product inside an int: 86400 * 1000 is 86,400,000.
            config.server.idle_timeout_ms = static_cast<int>(*seconds * 1000);
            return std::nullopt;
        }
        case kSession: {
            auto seconds = number(value, 0, 86400);
            if (!seconds) {
                return fail(std::string("--session-timeout wants seconds from 0 to 86400, not ") +
                            value);
            }
            // Zero is accepted here, unlike for --idle-timeout, and stays 0 ms; 90 becomes 90000.
            config.limits.idle_ms = *seconds * 1000LL;
            return std::nullopt;
        }
        case kMaxSessions: {
            auto count = number(value, 1, 4096);
            if (!count) {
                return fail(std::string("--max-sessions wants a number from 1 to 4096, not ") +
                            value);
            }
            config.limits.max_sessions = static_cast<std::size_t>(*count);
            return std::nullopt;
        }
        // The caller handles the codes without a value, so kReadyFd is the only one left. A new
        // option with a value needs its own case, or its value would be taken as a descriptor.
        default: {  // kReadyFd
            auto fd = number(value, 0, INT_MAX);
            // F_GETFD changes nothing and fails with EBADF on a descriptor that is not open, so a
            // mistyped number is caught before anything starts.
            if (!fd || ::fcntl(static_cast<int>(*fd), F_GETFD) < 0) {
                return fail(std::string("--ready-fd wants an open descriptor, not ") + value);
            }
            config.server.ready_fd = static_cast<int>(*fd);
            ::fcntl(config.server.ready_fd, F_SETFD, FD_CLOEXEC);
            return std::nullopt;
        }
    }
}

// The command line into `config`; an exit status when it ends the run
// (help, version, a refusal).
std::optional<int> parse_command_line(int argc, char **argv, Config &config) {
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
    // Silences getopt's own messages, since refuse() prints ours. The ':' in the option string
    // below makes a missing value come back as ':' and not as '?'.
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
        // Messages name the option without its value: "--idle-timeout=5" is cut to
        // "--idle-timeout".
        std::string name(word, std::strcspn(word, "="));
        switch (opt) {
            case 'h':
                usage(stdout);
                return 0;
            case kVersion:
                std::fputs("orvix-simd " ORVIX_VERSION "\n", stdout);
                return 0;
            case kTrace:
                config.server.trace = true;
                break;
            case ':':
                return refuse("missing value for " + name);
            case '?':
                // When a value is glued to a long option that takes none, getopt leaves the
                // option's code in optopt: "--trace=1" gives kTrace, 259.
                if (optopt >= 256) {
                    return refuse("option '" + name + "' takes no value");
                }
                // An unknown short option leaves its letter here, 'x' for "-x". An unknown long
                // one leaves 0 and is reported below by the whole word.
                if (optopt != 0) {
                    return refuse(std::string("unknown option '-") + static_cast<char>(optopt) +
                                  "'");
                }
                return refuse("unknown option '" + std::string(word) + "'");
            default:
                if (auto refused = take_value(opt, optarg, config)) {
                    return refused;
                }
                break;
        }
    }
    if (optind < argc) {
        return refuse(std::string("unexpected argument '") + argv[optind] + "'");
    }
    return std::nullopt;
}

// The scenario and the RAID controllers it describes; an exit status when
// the file is refused.
std::optional<int> load_world(const Config &config, simd::Scenario &scenario) {
    const std::string &path = config.scenario_path;
    if (!path.empty()) {
        try {
            scenario = simd::load_scenario_file(path);
        } catch (const simd::ScenarioError &e) {
            return fail(bad_scenario(path, e.pointer, e.what()));
        }
    }
    // Runs without a scenario file too, because the built-in scenario's raid section has to be
    // loaded as well.
    try {
        simd::raid::load(scenario.raid);
    } catch (const simd::ScenarioError &e) {
        // The loader is given the raid section alone, so its pointer can be relative to that:
        // "/controllers/0" is reported as "/raid/controllers/0".
        std::string pointer = e.pointer.rfind("/raid", 0) == 0 ? e.pointer : "/raid" + e.pointer;
        return fail(bad_scenario(path, pointer, e.what()));
    } catch (const nlohmann::json::exception &e) {
        return fail(bad_scenario(path, "/raid", simd::json_problem(e)));
    }
    return std::nullopt;
}

// SIGTERM and SIGINT write to the stop pipe; a closed client is no signal.
bool catch_signals() {
    // The pipe has to exist before the handlers do, or an early signal would write to descriptor
    // -1.
    if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    // The zeroed flags leave out SA_RESTART, so a blocking call that a stop signal interrupts can
    // return EINTR.
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    // Writing to a client that has gone then fails with EPIPE and does not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Serves until stopped; the state directory is made once the socket listens.
int serve(const Config &config, simd::Scenario scenario) {
    // Declared before the server that is built on it, so it is destroyed after the server.
    simd::Service service(std::move(scenario), config.state_dir, config.limits);
    simd::Server server(service, config.server);
    try {
        // Comes first so that a socket that cannot be opened leaves no state directory behind.
        server.listen();
        if (!make_dir(config.state_dir)) {
            throw std::runtime_error("cannot use state directory " + config.state_dir + ": " +
                                     std::strerror(errno));
        }
        std::fprintf(stderr, "orvix-simd: listening on %s\n", config.server.socket_path.c_str());
        // Announced only once the socket listens and the directory exists, so whoever waits on the
        // descriptor can connect at once.
        server.announce_ready();
        server.run(stop_pipe[0]);
    } catch (const std::exception &e) {
        return fail(e.what());
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const char *env_socket = std::getenv("ORVIX_SOCKET");
    Config config;
    // Set before the command line is parsed, so --socket wins over ORVIX_SOCKET, which wins over
    // the fixed path. An empty variable counts as unset.
    config.server.socket_path =
        env_socket != nullptr && *env_socket != '\0' ? env_socket : "/run/orvix-sim/orvix.sock";
    config.limits.idle_ms = 600 * 1000LL;
    if (auto rc = parse_command_line(argc, argv, config)) {
        return *rc;
    }
    // Everything is checked before the state directory is made, so a
    // refused start leaves nothing behind.
    simd::Scenario scenario;
    if (auto rc = load_world(config, scenario)) {
        return *rc;
    }
    // Owned by main, with -1 for no journal; the server only borrows the number.
    int journal_fd = -1;
    if (!config.journal_path.empty()) {
        journal_fd =
            ::open(config.journal_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (journal_fd < 0) {
            return fail("cannot open journal " + config.journal_path + ": " + std::strerror(errno));
        }
        config.server.journal_fd = journal_fd;
    }
    // Done before serve(), so a SIGTERM during start-up leaves its byte in the pipe for
    // Server::run to find.
    if (!catch_signals()) {
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    const int rc = serve(config, std::move(scenario));
    if (journal_fd >= 0) {
        ::close(journal_fd);
    }
    return rc;
}
