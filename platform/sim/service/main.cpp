// orvix-simd: the simulated component service, a foreground daemon.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "server.h"

namespace {

int stop_pipe[2] = {-1, -1};

extern "C" void on_stop(int) {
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
        "  --socket PATH     listen here (default $ORVIX_SOCKET, else /run/orvix-sim/orvix.sock)\n"
        "  --state DIR       directory for uploaded images (default /run/orvix-sim/state)\n"
        "  --scenario FILE   the simulated BMC (JSON); built-in defaults without it\n"
        "  --trace           one line per exchange on standard output\n"
        "  --journal FILE    append one JSON object per exchange to FILE\n"
        "  --idle-timeout S  close clients silent for S seconds (default 30)\n",
        out);
}

bool make_dir(const std::string &path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

int fail(const std::string &message) {
    std::fprintf(stderr, "orvix-simd: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    const char *env_socket = std::getenv("ORVIX_SOCKET");
    simd::ServerOptions options;
    options.socket_path =
        env_socket != nullptr && *env_socket != '\0' ? env_socket : "/run/orvix-sim/orvix.sock";
    std::string state_dir = "/run/orvix-sim/state";
    std::string scenario_path;
    std::string journal_path;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--socket" || arg == "--state" || arg == "--scenario" ||
                   arg == "--journal" || arg == "--idle-timeout") {
            if (!has_value) {
                std::fprintf(stderr, "orvix-simd: missing value for %s\n", arg.c_str());
                usage(stderr);
                return 2;
            }
            std::string value = argv[++i];
            if (arg == "--socket") {
                options.socket_path = value;
            } else if (arg == "--state") {
                state_dir = value;
            } else if (arg == "--scenario") {
                scenario_path = value;
            } else if (arg == "--journal") {
                journal_path = value;
            } else {
                char *end = nullptr;
                long seconds = std::strtol(value.c_str(), &end, 10);
                if (end == value.c_str() || *end != '\0' || seconds < 1 || seconds > 86400) {
                    return fail("--idle-timeout wants seconds from 1 to 86400, not " + value);
                }
                options.idle_timeout_ms = static_cast<int>(seconds * 1000);
            }
        } else {
            std::fprintf(stderr, "orvix-simd: unknown option '%s'\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }

    simd::Scenario scenario;
    if (!scenario_path.empty()) {
        try {
            scenario = simd::load_scenario_file(scenario_path);
        } catch (const simd::ScenarioError &e) {
            return fail("bad scenario " + scenario_path + ": at \"" + e.pointer +
                        "\": " + e.what());
        }
    }
    try {
        simd::raid::load(scenario.raid);
    } catch (const simd::ScenarioError &e) {
        std::string pointer = e.pointer.rfind("/raid", 0) == 0 ? e.pointer : "/raid" + e.pointer;
        return fail("bad scenario " + scenario_path + ": at \"" + pointer + "\": " + e.what());
    }
    if (!make_dir(state_dir)) {
        return fail("cannot use state directory " + state_dir + ": " + std::strerror(errno));
    }
    int journal_fd = -1;
    if (!journal_path.empty()) {
        journal_fd = ::open(journal_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (journal_fd < 0) {
            return fail("cannot open journal " + journal_path + ": " + std::strerror(errno));
        }
        options.journal_fd = journal_fd;
    }

    if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int rc = 0;
    {
        simd::Service service(std::move(scenario), state_dir);
        simd::Server server(service, options);
        try {
            server.listen();
            std::fprintf(stderr, "orvix-simd: listening on %s\n", options.socket_path.c_str());
            server.run(stop_pipe[0]);
        } catch (const std::exception &e) {
            rc = fail(e.what());
        }
    }
    if (journal_fd >= 0) {
        ::close(journal_fd);
    }
    return rc;
}
