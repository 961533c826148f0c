// liborvix's wait limit against services that never let an exchange finish,
// measured for real: each case runs in a child process of its own, all at
// once, so the run lasts as long as the longest limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <platform/orvix.h>

#include "fake_service.h"

using testutil::FakeService;

namespace {

long long now_us() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Waits until the client closes its end, for at most `ms`; false when it did.
bool client_stays(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
}

void never_answers(int fd) {
    testutil::read_request(fd);
    client_stays(fd, 30000);
}

// A full-size answer, one byte every 50 ms: each read gets something, the
// answer is never whole before the limit.
void trickles(int fd) {
    std::vector<uint8_t> answer = testutil::answer_for(testutil::read_request(fd), 0);
    std::fill(answer.begin() + 10, answer.end(), uint8_t{0x5a});
    std::vector<uint8_t> frame(ORVIX_FRAME_MAX);
    const std::size_t size = orvix_frame_encode(answer.data(), frame.data());
    for (std::size_t i = 0; i < size; ++i) {
        testutil::write_exact(fd, frame.data() + i, 1);
        if (!client_stays(fd, 50)) {
            return;
        }
    }
}

// How long one call with limit `seconds` took, in microseconds, or -1 when
// it did not fail.
long long time_one_call(int seconds) {
    auto request = std::make_unique<ComponentMessage>();
    auto response = std::make_unique<ComponentMessage>();
    std::memset(request.get(), 0, sizeof *request);
    request->command = 1;
    const long long start = now_us();
    const int rc = send_orvix_command(request.get(), response.get(), seconds);
    const long long took = now_us() - start;
    return rc == 0 ? -1 : took;
}

// A listener whose backlog is full: a client's connect waits for room.
long long time_with_full_backlog(int seconds) {
    testutil::TempDir dir;
    const std::string path = dir.file("full.sock");
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const auto *at = reinterpret_cast<const sockaddr *>(&addr);
    if (::bind(listener, at, sizeof addr) != 0 || ::listen(listener, 0) != 0) {
        return -2;
    }
    int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (::connect(filler, at, sizeof addr) != 0) {
        return -2;
    }
    ::setenv("ORVIX_SOCKET", path.c_str(), 1);
    return time_one_call(seconds);
}

struct Case {
    const char *service;
    int seconds;
};

TEST(OrvixWaitLimit, EndsWithin10MsOfTheLimit) {
    const char *services[] = {"never answers", "trickles", "full backlog"};
    std::vector<Case> cases;
    for (const char *service : services) {
        for (int seconds : {1, 5, 20}) {
            cases.push_back({service, seconds});
        }
    }
    struct Child {
        pid_t pid;
        int from;
    };
    std::vector<Child> children;
    for (const Case &c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            // The note on an unreachable service is not what is measured.
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            long long took = -2;
            const std::string service = c.service;
            if (service == "full backlog") {
                took = time_with_full_backlog(c.seconds);
            } else {
                FakeService svc(service == "trickles" ? trickles : never_answers);
                took = time_one_call(c.seconds);
            }
            ssize_t ignored = ::write(fds[1], &took, sizeof took);
            (void)ignored;
            ::_exit(0);  // the stand-in's thread is not waited for
        }
        ::close(fds[1]);
        children.push_back({pid, fds[0]});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        long long took = -3;
        EXPECT_EQ(::read(children[i].from, &took, sizeof took), static_cast<ssize_t>(sizeof took));
        ::close(children[i].from);
        int status = 0;
        ::waitpid(children[i].pid, &status, 0);
        const long long limit = cases[i].seconds * 1000000LL;
        const std::string name =
            std::string(cases[i].service) + ", " + std::to_string(cases[i].seconds) + " s";
        std::printf("%-20s %10.3f ms\n", name.c_str(), took / 1000.0);
        ASSERT_GE(took, 0) << name << ": the call did not fail as it should";
        EXPECT_LE(took, limit + 10000) << name;
        // The limit is in whole milliseconds from the call's start; a connect
        // gives up when too little is left for another wait for room.
        const long long early = std::string(cases[i].service) == "full backlog" ? 60000 : 1000;
        EXPECT_GE(took, limit - early) << name;
    }
}

}  // namespace
