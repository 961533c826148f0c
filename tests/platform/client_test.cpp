// liborvix, liborvix_helper and libnmoem against a scripted stand-in service.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <mutex>
#include <string>
#include <thread>

#include <platform/nmoem.h>
#include <platform/orvix.h>
#include <platform/orvix_helper.h>

#include "fake_service.h"
#include "sim_codes.h"

using testutil::answer_for;
using testutil::FakeService;
using testutil::read_request;
using testutil::write_answer;
using testutil::write_exact;

// Every send of the client libraries must carry MSG_NOSIGNAL: a service that
// dies mid-exchange must not kill the tool with SIGPIPE.
static std::atomic<int> sends_without_nosignal{0};
// How many of the next sends fail as if the service had just closed the
// connection.
static std::atomic<int> sends_to_fail_epipe{0};
// The socket calls the test's own thread made while `counting` was set, by
// name (the stand-in's thread makes its own).
static thread_local bool counting = false;
static thread_local std::vector<std::string> calls_made;
// Both variables are thread_local, so setting `counting` in the test thread never makes another
// thread's calls show up in the list.
static void note_call(const char *name) {
    if (counting) {
        calls_made.emplace_back(name);
    }
}
// RTLD_NEXT finds the definition after this program's own in the search order. Calling the plain
// name inside a wrapper would recurse into the wrapper itself.
template <typename Fn>
static Fn next_of(const char *name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
extern "C" ssize_t recv(int fd, void *buf, size_t len, int flags) {
    // Looked up on the first call and kept in a static, whose initialisation the language makes
    // safe between threads. The other wrappers do the same.
    static auto real = next_of<ssize_t (*)(int, void *, size_t, int)>("recv");
    note_call("recv");
    return real(fd, buf, len, flags);
}
extern "C" int setsockopt(int fd, int level, int name, const void *value, socklen_t size) {
    static auto real = next_of<int (*)(int, int, int, const void *, socklen_t)>("setsockopt");
    note_call("setsockopt");
    return real(fd, level, name, value, size);
}
extern "C" int poll(struct pollfd *fds, nfds_t count, int timeout) {
    static auto real = next_of<int (*)(struct pollfd *, nfds_t, int)>("poll");
    note_call("poll");
    return real(fds, count, timeout);
}
extern "C" ssize_t send(int fd, const void *buf, size_t len, int flags) {
    using Real = ssize_t (*)(int, const void *, size_t, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "send"));
    note_call("send");
    // The note and the flag check come before the injected failure, so a send that is made to fail
    // is still counted and checked.
    if ((flags & MSG_NOSIGNAL) == 0) {
        ++sends_without_nosignal;
    }
    // An injected failure returns before the real send, so not one byte reaches the service. That
    // is the case in which sending again cannot repeat a request.
    if (sends_to_fail_epipe > 0) {
        --sends_to_fail_epipe;
        errno = EPIPE;
        return -1;
    }
    return real(fd, buf, len, flags);
}

namespace {

// Ten header bytes and 65538 of data make 65548. The limits tried below follow from it: a body of
// 9 is one too short, 65549 one too long.
constexpr std::size_t kSize = sizeof(ComponentMessage);

// Copies the raw record, so that a comparison covers every byte and not just the fields a test
// thinks of.
std::vector<uint8_t> bytes_of(const ComponentMessage &m) {
    const auto *p = reinterpret_cast<const uint8_t *>(&m);
    return std::vector<uint8_t>(p, p + kSize);
}

// The record the stand-in received, shared with the test thread.
struct Captured {
    std::mutex lock;
    std::vector<uint8_t> request;
    void set(std::vector<uint8_t> r) {
        std::lock_guard<std::mutex> g(lock);
        request = std::move(r);
    }
    std::vector<uint8_t> get() {
        std::lock_guard<std::mutex> g(lock);
        return request;
    }
};

// Marks bytes at the start, beyond `length` and at the very end of both records, then compares
// whole records, so a cut or shift in either direction shows.
TEST(Orvix, RequestAndAnswerArriveByteForByte) {
    auto request = std::make_unique<ComponentMessage>();
    auto response = std::make_unique<ComponentMessage>();
    std::memset(request.get(), 0, kSize);
    std::memset(response.get(), 0, kSize);
    request->command = 2;
    request->target = 9;
    request->status = 1;
    request->length = 70;
    request->data[0] = 0x11;
    request->data[300] = 0x22;    // beyond `length`: carried all the same
    request->data[65537] = 0x33;  // the very last byte
    Captured seen;
    FakeService svc([&](int fd) {
        std::vector<uint8_t> got = read_request(fd);
        seen.set(got);
        // The answer's status is -7, yet the call below must return 0: the return value tells
        // whether the exchange worked, and the service's own verdict stays in the record.
        std::vector<uint8_t> answer = answer_for(got, -7);
        answer[10] = 0x55;
        answer[kSize - 1] = 0x99;
        write_answer(fd, answer);
    });
    ASSERT_EQ(send_orvix_command(request.get(), response.get(), 5), 0);
    EXPECT_EQ(seen.get(), bytes_of(*request));
    // Built from zeros, because the answer repeats only the command and target. The request's
    // length of 70 and its data bytes must not show up in the response.
    std::vector<uint8_t> want(kSize, 0);
    want[0] = 2;
    want[2] = 9;
    testutil::put32(want, 4, -7);
    want[10] = 0x55;
    want[kSize - 1] = 0x99;
    EXPECT_EQ(bytes_of(*response), want);
    EXPECT_EQ(sends_without_nosignal, 0);
}

TEST(Orvix, AnAnswerLeavesNothingOfWhatTheResponseHeldBefore) {
    // Answers of falling sizes into one kept response, first filled with
    // bytes of its own: each time the record past the answer is zero.
    const std::size_t sizes[] = {kSize, 4000, 300, 11, 10};
    // One connection serves all five exchanges, so the script and the loop below must walk the
    // same sizes in the same order.
    FakeService svc([&](int fd) {
        for (std::size_t size : sizes) {
            std::vector<uint8_t> answer = answer_for(read_request(fd), 0);
            // Filler runs from the first data byte up to `size`: one byte for 11, none for 10,
            // which leaves a bare header.
            std::fill(answer.begin() + 10, answer.begin() + static_cast<std::ptrdiff_t>(size),
                      uint8_t{0x3c});
            write_answer(fd, answer);
        }
    });
    auto request = std::make_unique<ComponentMessage>();
    auto response = std::make_unique<ComponentMessage>();
    std::memset(request.get(), 0, kSize);
    std::memset(response.get(), 0xa5, kSize);
    request->command = 2;
    // The response is not refilled between calls. After the 4000-byte answer, the 300-byte one
    // must clear bytes 300 to 3999, which still hold 0x3c.
    for (std::size_t size : sizes) {
        ASSERT_EQ(send_orvix_command(request.get(), response.get(), 5), 0) << size;
        std::vector<uint8_t> got = bytes_of(*response);
        std::vector<uint8_t> want(kSize, 0);
        want[0] = 2;
        std::fill(want.begin() + 10, want.begin() + static_cast<std::ptrdiff_t>(size),
                  uint8_t{0x3c});
        EXPECT_EQ(got, want) << size;
    }
}

// One way for a service to misbehave. `timeout` is the limit in seconds given to the call; rows in
// which the client has to wait it out use 1 to keep the run short.
struct Failure {
    const char *name;
    FakeService::Script script;
    int timeout;
};

std::vector<Failure> failures() {
    // Builds the eight bytes in front of a body: four of magic, then the size with its low byte
    // first. 65549 becomes 0d 00 01 00. `magic` must hold at least four characters.
    auto header = [](uint32_t size, const char *magic = "OVX1") {
        std::vector<uint8_t> h(magic, magic + 4);
        for (int i = 0; i < 4; ++i) {
            h.push_back(static_cast<uint8_t>(size >> (8 * i)));
        }
        return h;
    };
    // Writes raw bytes without write_answer's framing, which is what lets a row send a frame that
    // is wrong.
    auto send_bytes = [](int fd, const std::vector<uint8_t> &b) {
        write_exact(fd, b.data(), b.size());
    };
    // Scripts that use the two helpers capture them by value, because they run after this function
    // has returned and references to its locals would dangle.
    return {
        {"closes without answer", [](int fd) { read_request(fd); }, 5},
        {"closes at once", [](int) {}, 5},
        {"foreign magic",
         [=](int fd) {
             read_request(fd);
             // The size of 10 is a valid one and the body follows in full, so the magic is the
             // only thing to object to.
             send_bytes(fd, header(10, "HTTP"));
             send_bytes(fd, std::vector<uint8_t>(10, 0));
         },
         5},
        {"body too small",
         [=](int fd) {
             read_request(fd);
             // All nine promised bytes are sent, so the call has to fail on the size itself and
             // not on a body that ends early.
             send_bytes(fd, header(9));
             send_bytes(fd, std::vector<uint8_t>(9, 0));
         },
         5},
        {"body too large",
         [=](int fd) {
             read_request(fd);
             send_bytes(fd, header(65549));
             send_bytes(fd, std::vector<uint8_t>(65549, 0));
         },
         5},
        {"short body",
         [=](int fd) {
             std::vector<uint8_t> got = read_request(fd);
             // Promises 100 bytes and delivers 50 before the script returns. The half that did
             // arrive must not reach the caller's response.
             send_bytes(fd, header(100));
             send_bytes(fd, std::vector<uint8_t>(got.begin(), got.begin() + 50));
         },
         5},
        {"half a header",
         [=](int fd) {
             read_request(fd);
             // Three of the eight header bytes, and those three are right, so a client that
             // compared only what had arrived would find no fault with them.
             send_bytes(fd, {'O', 'V', 'X'});
         },
         5},
        {"answer to another command",
         [](int fd) {
             std::vector<uint8_t> got = read_request(fd);
             std::vector<uint8_t> answer = answer_for(got, 0);
             // Flips the lowest bit of the command: the test sends 1 and the answer says 0. The
             // frame is otherwise well formed.
             answer[0] ^= 1;
             write_answer(fd, answer);
         },
         5},
        {"never answers",
         [](int fd) {
             read_request(fd);
             // A closed peer makes the descriptor readable, so the poll ends as soon as the client
             // gives up. The 5000 ms only bound the wait if it never does.
             pollfd p{fd, POLLIN, 0};
             ::poll(&p, 1, 5000);  // until the client gives up and closes
         },
         1},
        {"trickles its answer past the limit",
         [](int fd) {
             std::vector<uint8_t> answer = answer_for(read_request(fd), 0);
             std::vector<uint8_t> frame(ORVIX_FRAME_MAX);
             const std::size_t size = orvix_frame_encode(answer.data(), frame.data());
             // Each byte comes 250 ms after the last, well inside the 1 s limit, while the whole
             // frame of at least 18 bytes takes over 4 s. A limit that started afresh with each
             // receive would never run out.
             for (std::size_t i = 0; i < size; ++i) {
                 write_exact(fd, frame.data() + i, 1);
                 pollfd p{fd, POLLIN, 0};
                 // Zero means that 250 ms passed with the client still waiting, so the next byte
                 // goes out. Anything else is taken as the client having closed.
                 if (::poll(&p, 1, 250) != 0) {
                     return;  // the client gave up
                 }
             }
         },
         1},
        {"stalls mid-answer",
         [=](int fd) {
             read_request(fd);
             // The header is whole and valid but no body follows, so the client is held in the
             // middle of a frame and not before its start.
             send_bytes(fd, header(100));
             pollfd p{fd, POLLIN, 0};
             ::poll(&p, 1, 5000);
         },
         1},
    };
}

// The response starts as 0xa5 throughout and is compared in full afterwards, so even a partly
// received body that was copied too early would be noticed.
TEST(Orvix, EveryTransportFailureLeavesTheResponseUntouched) {
    for (const Failure &f : failures()) {
        auto request = std::make_unique<ComponentMessage>();
        auto response = std::make_unique<ComponentMessage>();
        std::memset(request.get(), 0, kSize);
        request->command = 1;
        request->data[65537] = 1;  // a full-size frame
        std::memset(response.get(), 0xa5, kSize);
        {
            // Each row gets a service of its own, ended by the inner scope before the response is
            // checked, so no script serves the next row.
            FakeService svc(f.script);
            EXPECT_NE(send_orvix_command(request.get(), response.get(), f.timeout), 0) << f.name;
        }
        EXPECT_EQ(bytes_of(*response), std::vector<uint8_t>(kSize, 0xa5)) << f.name;
    }
    EXPECT_EQ(sends_without_nosignal, 0);
}

TEST(Orvix, NoServiceIsAFailure) {
    testutil::TempDir dir;
    ComponentMessage request{};
    auto response = std::make_unique<ComponentMessage>();
    std::memset(response.get(), 0xa5, kSize);
    // Three ways to have no service: a name that does not exist, a name longer than a Unix socket
    // address can hold, and a directory.
    const std::string paths[] = {dir.file("nobody.sock"), dir.file(std::string(200, 'x')),
                                 dir.path()};
    for (const std::string &path : paths) {
        ::setenv("ORVIX_SOCKET", path.c_str(), 1);
        EXPECT_NE(send_orvix_command(&request, response.get(), 2), 0) << path;
    }
    ::unsetenv("ORVIX_SOCKET");
    EXPECT_EQ(bytes_of(*response), std::vector<uint8_t>(kSize, 0xa5));
    // Null records must be refused with an error return; a crash here would end the whole test
    // program.
    EXPECT_NE(send_orvix_command(nullptr, response.get(), 2), 0);
    EXPECT_NE(send_orvix_command(&request, nullptr, 2), 0);
}

// Answers `count` requests on a connection, then closes it (the client
// keeps its end open, so the stand-in must not wait for it).
FakeService::Script answerMany(int count) {
    // `count` is captured by value because the script outlives this call. The limit holds for each
    // connection, as the script runs anew for each one.
    return [count](int fd) {
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t> got = read_request(fd);
            // An empty request means that the client closed its end, so there is nobody left to
            // answer.
            if (got.empty()) {
                return;
            }
            write_answer(fd, answer_for(got, 0));
        }
    };
}

// Makes the same small exchange each time, always with a limit of 5 s. The system call count below
// depends on that limit not changing between calls.
int callOnce() {
    ComponentMessage request{};
    request.command = 7;
    auto response = std::make_unique<ComponentMessage>();
    return send_orvix_command(&request, response.get(), 5);
}

TEST(Orvix, OneConnectionCarriesEveryCall) {
    FakeService svc(answerMany(5));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(callOnce(), 0) << i;
    }
    // The results alone would not show a reconnect, since each call could succeed on a fresh
    // connection. The count does.
    EXPECT_EQ(svc.connections(), 1);
}

TEST(Orvix, AnExchangeOnTheKeptConnectionIsThreeSystemCalls) {
    // A look at the connection, the send and the receive: the time-outs set
    // for the first call hold for the next ones under the same limit.
    FakeService svc(answerMany(3));
    // Made before counting starts, because this call has to connect and set the time-outs, which
    // the later ones are expected to skip.
    ASSERT_EQ(callOnce(), 0);
    for (int i = 0; i < 2; ++i) {
        calls_made.clear();
        counting = true;
        const int rc = callOnce();
        counting = false;
        EXPECT_EQ(rc, 0);
        // The first recv is the look at the idle connection, the second takes the answer. A
        // repeated setsockopt or an added poll would lengthen the list and fail the comparison.
        EXPECT_EQ(calls_made, (std::vector<std::string>{"recv", "send", "recv"})) << i;
    }
}

TEST(Orvix, AConnectionTheServiceClosedIsReplaced) {
    // One exchange per connection, then the stand-in closes it, as the
    // service does with an idle client.
    FakeService svc([](int fd) { write_answer(fd, answer_for(read_request(fd), 0)); });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(callOnce(), 0) << i;
    }
    // Every call after the first finds its kept connection closed and still has to succeed, so
    // three calls need three connections.
    EXPECT_EQ(svc.connections(), 3);
}

TEST(Orvix, AForkedChildMakesItsOwnConnection) {
    // Two requests for the parent's connection, one for the child's: a child
    // that sent on the parent's connection would leave one connection only.
    FakeService svc(answerMany(2));
    ASSERT_EQ(callOnce(), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(callOnce() == 0 ? 0 : 1);
    }
    // Uses up the second of the two answers on the parent's connection, which the child must have
    // left alone.
    EXPECT_EQ(callOnce(), 0);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Read after waitpid, when the child has finished its call, so its connection is already
    // included.
    EXPECT_EQ(svc.connections(), 2);
}

TEST(Orvix, BytesAfterTheAnswerAreNotTakenForTheNextOne) {
    // The answer arrives with bytes nobody asked for behind it, in one write.
    FakeService svc([](int fd) {
        std::vector<uint8_t> frame(ORVIX_FRAME_MAX);
        // Encodes into a buffer of the largest frame size; the small answer leaves room for the
        // five bytes put behind it.
        std::size_t size = orvix_frame_encode(answer_for(read_request(fd), 0).data(), frame.data());
        // The extra bytes are the magic and one size byte, just like the start of another frame. A
        // client that kept them would read the next real answer out of step.
        std::memcpy(frame.data() + size, "OVX1\x0c", 5);
        write_exact(fd, frame.data(), size + 5);
        std::vector<uint8_t> next = read_request(fd);
        // If the client did reuse this connection it would get an answer and the call would
        // succeed, so it is the count of three below that tells the two apart.
        if (!next.empty()) {
            write_answer(fd, answer_for(next, 0));
        }
    });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(callOnce(), 0) << i;
    }
    EXPECT_EQ(svc.connections(), 3);
}

TEST(Orvix, BytesThatCameWhileIdleAreNotTakenForTheNextAnswer) {
    // Behind the first answer, in a write of their own, come bytes nobody
    // asked for; the next call finds them before it sends and goes to a new
    // connection, where the stand-in answers normally.
    std::atomic<int> connection{0};
    // The two flags fix the order between the threads: the first call returns, the stray frame is
    // written, and only then does the second call start.
    std::atomic<bool> first_done{false};
    std::atomic<bool> stray_sent{false};
    FakeService svc([&](int fd) {
        std::vector<uint8_t> got = read_request(fd);
        if (got.empty()) {
            return;
        }
        write_answer(fd, answer_for(got, 0));
        // The old value is tested, so only the first connection sees 0 and gets the stray frame.
        // Later ones answer once and close.
        if (connection++ == 0) {
            while (!first_done) {
                std::this_thread::yield();
            }
            // This is a complete, valid answer to the same command, so nothing in its content
            // gives it away. Only its arrival before the second request does.
            write_answer(fd, answer_for(got, 0));
            stray_sent = true;
            read_request(fd);  // until the client goes
        }
    });
    ASSERT_EQ(callOnce(), 0);
    first_done = true;
    // Without this wait the second call could look at the connection before the stray bytes were
    // there, and the test would then pass or fail by chance.
    while (!stray_sent) {
        std::this_thread::yield();
    }
    EXPECT_EQ(callOnce(), 0);
    EXPECT_EQ(svc.connections(), 2);
}

// The injected EPIPE hits the send after the look at the connection found nothing wrong, which is
// the gap that the look cannot cover.
TEST(Orvix, ReconnectsOnceWhenTheServiceWentAwayUnderTheSend) {
    FakeService svc(answerMany(2));
    ASSERT_EQ(callOnce(), 0);
    sends_to_fail_epipe = 1;
    EXPECT_EQ(callOnce(), 0);
    // One connection for the first call and one for the retry, which goes out unharmed because the
    // injected failure is used up.
    EXPECT_EQ(svc.connections(), 2);
    // Failing again on the new connection: no third try.
    sends_to_fail_epipe = 2;
    EXPECT_NE(callOnce(), 0);
    // Zero shows that both failures were met: the first try and one retry. A third try would have
    // gone through and made the call above succeed.
    EXPECT_EQ(sends_to_fail_epipe, 0);
    // The counter is shared by the whole program, so anything left in it would make sends in later
    // tests fail.
    sends_to_fail_epipe = 0;
}

TEST(Orvix, ARequestTheServiceMayHaveSeenIsNotSentAgain) {
    // The second request arrives whole on the reused connection, which then
    // closes without an answer (the service's drop fault): a failure, not a
    // reason to send it again.
    std::atomic<int> requests{0};
    FakeService svc([&](int fd) {
        std::vector<uint8_t> got = read_request(fd);
        // Adds 1 for a request that arrived and 0 for an empty read, so a connection that closes
        // without sending does not count.
        requests += !got.empty();
        write_answer(fd, answer_for(got, 0));
        requests += !read_request(fd).empty();
    });
    ASSERT_EQ(callOnce(), 0);
    EXPECT_NE(callOnce(), 0);
    // A resend would have come over a new connection and made this 3, with two connections below.
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(svc.connections(), 1);
}

// A private copy of the library, so that its once-per-process notes are
// still unsaid whatever ran before in this process; what it writes on
// standard error is kept.
class PrivateClient {
  public:
    // The loader recognises a library it already has by its file, so a copy under a new name is
    // loaded separately, with static data of its own. RTLD_LOCAL keeps its symbols away from other
    // lookups.
    PrivateClient() {
        const std::string copy = dir_.file("liborvix-copy.so");
        const std::string bytes = testutil::read_file(ORVIX_LIBRARY);
        FILE *out = std::fopen(copy.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        if (out != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        lib_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(lib_, nullptr) << dlerror();
        if (lib_ != nullptr) {
            send_ = reinterpret_cast<Send>(dlsym(lib_, "send_orvix_command"));
        }
    }
    ~PrivateClient() {
        if (lib_ != nullptr) {
            dlclose(lib_);
        }
    }
    // Two calls in a row, each to fail; what they wrote on standard error.
    std::string fail_twice(int timeout) {
        // With no function to call, the empty text makes the caller's comparison fail, where a
        // call through null would end the program.
        if (send_ == nullptr) {
            return "";
        }
        const std::string err_path = dir_.file("stderr.txt");
        // Text already buffered has to go out before descriptor 2 changes, or it would land in the
        // file. Swapping the descriptor itself catches output however the library writes it.
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(err, 2);
        ComponentMessage request{};
        auto response = std::make_unique<ComponentMessage>();
        const int first = send_(&request, response.get(), timeout);
        const int second = send_(&request, response.get(), timeout);
        ::dup2(saved, 2);
        ::close(saved);
        ::close(err);
        EXPECT_NE(first, 0);
        EXPECT_NE(second, 0);
        return testutil::read_file(err_path);
    }

  private:
    using Send = int (*)(ComponentMessage *, ComponentMessage *, int);
    // Declared first and so destroyed last: the library is closed in the destructor's body before
    // the directory that holds its file goes away.
    testutil::TempDir dir_;
    void *lib_ = nullptr;
    Send send_ = nullptr;
};

TEST(Orvix, SaysOnceWhichSocketItCouldNotReachAndWhy) {
    testutil::TempDir dir;
    const std::string socket = dir.file("nobody.sock");
    ::setenv("ORVIX_SOCKET", socket.c_str(), 1);
    PrivateClient client;
    const std::string said = client.fail_twice(2);
    ::unsetenv("ORVIX_SOCKET");
    const std::string expected =
        "liborvix: cannot reach the component service at " + socket + ": " + std::strerror(ENOENT) +
        "\nliborvix: start it with \"orvix-simd --socket " + socket +
        " --state DIR --scenario FILE\", or set ORVIX_SOCKET to the socket of a running "
        "orvix-simd\n";
    // Two calls failed but the text holds a single notice, so exact equality also proves that the
    // second call stayed silent.
    EXPECT_EQ(said, expected);
}

// Something else on the socket, and a service that never answers: each
// said once, with the socket and what to do. The second case waits for
// its limit (1 s) twice.
TEST(Orvix, SaysOnceWhenTheAnswerIsNoFrameOrNeverCame) {
    const struct {
        const char *name;
        FakeService::Script script;
        int timeout;
        // Builds the expected text from the socket's path, which is known only once the service
        // runs. The lambdas capture nothing, so they convert to plain function pointers.
        std::string (*note)(const std::string &path);
    } cases[] = {
        {"an HTTP answer",
         [](int fd) {
             read_request(fd);
             // The reply starts with "HTTP" where the magic "OVX1" belongs, as happens when
             // ORVIX_SOCKET points at some other server.
             const std::string http = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
             write_exact(fd, reinterpret_cast<const uint8_t *>(http.data()), http.size());
         },
         5,
         [](const std::string &path) {
             return "liborvix: the answer is not a component service frame, from " + path +
                    "\nliborvix: set ORVIX_SOCKET to the socket of a running orvix-simd\n";
         }},
        {"no answer",
         [](int fd) {
             read_request(fd);
             pollfd p{fd, POLLIN, 0};
             ::poll(&p, 1, 5000);  // until the client gives up and closes
         },
         1,
         [](const std::string &path) {
             // The "1 s" repeats this row's timeout, so the two must be changed together.
             return "liborvix: no answer within 1 s from " + path +
                    "\nliborvix: the service there is stopped or busy; check the orvix-simd "
                    "serving it\n";
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeService svc(c.script);
        // A new copy for each case, since one that had already given its notice might keep quiet
        // about the next.
        PrivateClient client;
        EXPECT_EQ(client.fail_twice(c.timeout), c.note(svc.path()));
    }
}

// A stand-in that captures the request and answers with `status` and, when
// given, a 32-bit value at payload 0-3.
FakeService::Script answer_with(Captured &seen, int32_t status, int32_t value = 0) {
    // `seen` is captured by reference and must outlive the service, so each test declares it
    // first.
    return [&seen, status, value](int fd) {
        std::vector<uint8_t> got = read_request(fd);
        seen.set(got);
        std::vector<uint8_t> answer = answer_for(got, status);
        testutil::put32(answer, 10, value);
        // The length is 4 even when `value` is 0, which is why the expected records below set byte
        // 8 to 4.
        answer[8] = 4;
        write_answer(fd, answer);
    };
}

// `at` counts from the start of the payload, ten bytes into the record, whereas u16 below takes an
// offset from the record's first byte.
int32_t payload32(const std::vector<uint8_t> &r, std::size_t at) {
    return testutil::get32(r.data() + 10 + at);
}
uint16_t u16(const std::vector<uint8_t> &r, std::size_t at) {
    return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}

TEST(Helper, RequestsCarryTheirFieldsAndResultsHoldTheAnswer) {
    auto result = std::make_unique<ComponentMessage>();
    Captured seen;
    {
        FakeService svc(answer_with(seen, 0));
        std::memset(result.get(), 0xee, kSize);
        EXPECT_EQ(Speci_Comp_Prepare_FW_Update(result.get(), 42, 7, 3, 20000, 1), 0);
    }
    std::vector<uint8_t> r = seen.get();
    ASSERT_EQ(r.size(), kSize);
    EXPECT_EQ(u16(r, 0), ORVIX_SIM_HELPER_PREPARE);
    EXPECT_EQ(r[2], 7);
    EXPECT_EQ(testutil::get32(r.data() + 4), 1);
    // Three 32-bit values make 12 bytes: the 42, the 3 and the 20000 checked next. The 7 travels
    // in the header as the target, and the last argument in the status field.
    EXPECT_EQ(u16(r, 8), 12);
    EXPECT_EQ(payload32(r, 0), 42);
    EXPECT_EQ(payload32(r, 4), 3);
    EXPECT_EQ(payload32(r, 8), 20000);
    std::vector<uint8_t> want = answer_for(r, 0);
    want[8] = 4;
    EXPECT_EQ(bytes_of(*result), want) << "the result is the whole answer, zeroed first";

    std::vector<uint8_t> piece(16384);
    for (std::size_t i = 0; i < piece.size(); ++i) {
        // Neighbouring bytes differ by 7 (modulo 256), so a piece that arrived shifted by one byte
        // would not compare equal.
        piece[i] = static_cast<uint8_t>(i * 7);
    }
    {
        FakeService svc(answer_with(seen, 0));
        EXPECT_EQ(Speci_Comp_Upload_FW_Image(result.get(), 42, 7, 16384, piece.data(), 1), 0);
    }
    r = seen.get();
    EXPECT_EQ(u16(r, 0), ORVIX_SIM_HELPER_UPLOAD);
    EXPECT_EQ(u16(r, 8), 8 + 16384);
    EXPECT_EQ(payload32(r, 4), 16384);
    // The piece starts at byte 18, after ten header bytes and the two 32-bit values in front of
    // it. The length of 16392 counts those two values as well.
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), r.begin() + 18));

    {
        FakeService svc(answer_with(seen, 0));
        EXPECT_EQ(Speci_Comp_Start_FW_Update(result.get(), 42, 7, 3, 1), 0);
    }
    r = seen.get();
    EXPECT_EQ(u16(r, 0), ORVIX_SIM_HELPER_START);
    EXPECT_EQ(payload32(r, 4), 3);
    // Requests share one record: nothing of the piece before is left in
    // a shorter request.
    std::vector<uint8_t> start(kSize, 0);
    start[0] = ORVIX_SIM_HELPER_START & 0xff;
    start[1] = ORVIX_SIM_HELPER_START >> 8;
    start[2] = 7;
    testutil::put32(start, 4, 1);
    start[8] = 8;
    testutil::put32(start, 10, 42);
    testutil::put32(start, 14, 3);
    EXPECT_EQ(r, start);

    {
        FakeService svc(answer_with(seen, 0));
        // Fills the shared request record with a full piece again, so that the 100-byte upload
        // after it has something to leave behind.
        EXPECT_EQ(Speci_Comp_Upload_FW_Image(result.get(), 42, 7, 16384, piece.data(), 1), 0);
    }
    {
        FakeService svc(answer_with(seen, 0));
        // Starting one byte into the piece gives other values at each place than the upload
        // before, so old bytes cannot pass for new ones.
        EXPECT_EQ(Speci_Comp_Upload_FW_Image(result.get(), 42, 7, 100, piece.data() + 1, 1), 0);
    }
    r = seen.get();
    EXPECT_EQ(u16(r, 8), 8 + 100);
    EXPECT_TRUE(std::equal(piece.begin() + 1, piece.begin() + 101, r.begin() + 18));
    // 10 + 8 + 100 = 118 bytes are in use; the remaining 65430 must all be zero.
    EXPECT_EQ(std::count(r.begin() + 118, r.end(), 0), static_cast<long>(kSize - 118));
}

TEST(Helper, AFailingAnswerIsReportedButNotAsTransport) {
    auto result = std::make_unique<ComponentMessage>();
    Captured seen;
    FakeService svc(answer_with(seen, ORVIX_SIM_E_ORDER));
    EXPECT_NE(Speci_Comp_Start_FW_Update(result.get(), 1, 1, 0, 1), 0);
    // The service's own code arrives in the result, so a caller can tell a refusal from an
    // exchange that never took place.
    EXPECT_EQ(result->status, ORVIX_SIM_E_ORDER);
}

TEST(Helper, UploadRefusesBadLengthsWithoutTouchingThePiece) {
    // A piece nobody may read: touching it would crash the test.
    long page = ::sysconf(_SC_PAGESIZE);
    // The page allows no access at all, so even a single read of the piece before the length check
    // would fault.
    void *guard =
        ::mmap(nullptr, static_cast<size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    auto result = std::make_unique<ComponentMessage>();
    Captured seen;
    FakeService svc(answer_with(seen, 0));
    // One below zero, one above the 16384 accepted earlier, and both ends of the type, where
    // careless arithmetic on the length would overflow.
    for (int32_t length : {-1, 16385, INT32_MIN, INT32_MAX}) {
        std::memset(result.get(), 0xee, kSize);
        EXPECT_NE(Speci_Comp_Upload_FW_Image(result.get(), 1, 1, length,
                                             static_cast<uint8_t *>(guard), 1),
                  0);
        // A refusal still replaces the whole result: the 0xee filler must give way to zeros, with
        // the error code in the status field at byte 4.
        std::vector<uint8_t> want(kSize, 0);
        testutil::put32(want, 4, ORVIX_SIM_E_ARGUMENT);
        EXPECT_EQ(bytes_of(*result), want) << length;
    }
    EXPECT_NE(Speci_Comp_Upload_FW_Image(result.get(), 1, 1, 10, nullptr, 1), 0);
    EXPECT_EQ(svc.connections(), 0) << "nothing may be sent for a refused piece";
    ::munmap(guard, static_cast<size_t>(page));
}

TEST(Helper, ProgressIsWrittenOnlyFromASuccessfulAnswer) {
    auto result = std::make_unique<ComponentMessage>();
    Captured seen;
    int32_t progress = -1;
    {
        FakeService svc(answer_with(seen, 0, 70));
        EXPECT_EQ(Speci_Comp_Get_Update_Progress(result.get(), 9, 2, 1, &progress, 1), 0);
    }
    EXPECT_EQ(progress, 70);
    std::vector<uint8_t> r = seen.get();
    EXPECT_EQ(u16(r, 0), ORVIX_SIM_HELPER_PROGRESS);
    EXPECT_EQ(payload32(r, 0), 9);
    EXPECT_EQ(payload32(r, 4), 1);
    {
        // The refused answer carries 99 as its value, so `progress` keeps its 70 only if the
        // status is looked at before the payload is copied.
        FakeService svc(answer_with(seen, ORVIX_SIM_E_REFUSED, 99));
        EXPECT_NE(Speci_Comp_Get_Update_Progress(result.get(), 9, 2, 1, &progress, 1), 0);
    }
    EXPECT_EQ(progress, 70);
    EXPECT_EQ(result->status, ORVIX_SIM_E_REFUSED);
}

TEST(Helper, TransportFailureGivesAZeroedResultWithAStatus) {
    testutil::TempDir dir;
    ::setenv("ORVIX_SOCKET", dir.file("nobody.sock").c_str(), 1);
    auto result = std::make_unique<ComponentMessage>();
    std::vector<uint8_t> want(kSize, 0);
    testutil::put32(want, 4, ORVIX_SIM_E_TRANSPORT);
    uint8_t piece[4] = {1, 2, 3, 4};
    int32_t progress = 5;
    using Call = std::function<int()>;
    const Call calls[] = {
        [&] { return Speci_Comp_Prepare_FW_Update(result.get(), 1, 1, 0, 10, 1); },
        [&] { return Speci_Comp_Upload_FW_Image(result.get(), 1, 1, 4, piece, 1); },
        [&] { return Speci_Comp_Start_FW_Update(result.get(), 1, 1, 0, 1); },
        [&] { return Speci_Comp_Get_Update_Progress(result.get(), 1, 1, 1, &progress, 1); },
    };
    for (const Call &call : calls) {
        // Refilled before each call, so every one of the four functions has to clear the result
        // itself and cannot profit from the call before.
        std::memset(result.get(), 0xee, kSize);
        EXPECT_NE(call(), 0);
        EXPECT_EQ(bytes_of(*result), want);
    }
    EXPECT_EQ(progress, 5);
    ::unsetenv("ORVIX_SOCKET");
}

TEST(Nmoem, RequestIsCarriedAndTheAnswerCopied) {
    Captured seen;
    FakeService svc([&](int fd) {
        std::vector<uint8_t> got = read_request(fd);
        seen.set(got);
        std::vector<uint8_t> answer = answer_for(got, 0);
        const uint8_t me[] = {0x00, 0x57, 0x01, 0x00, 0x11};
        // The answer's payload starts with a two-byte length, low byte first, and the bytes
        // themselves follow from record byte 12.
        answer[10] = sizeof me;
        std::copy(std::begin(me), std::end(me), answer.begin() + 12);
        write_answer(fd, answer);
    });
    uint8_t request[3] = {0x57, 0x01, 0x00};
    uint8_t response[2048];
    std::memset(response, 0xee, sizeof response);
    uint16_t length = 0;
    ASSERT_EQ(SendNMOEMCommand(0x2e, request, 3, response, &length), 0);
    EXPECT_EQ(length, 5);
    // Compares one byte more than the answer holds: the sixth must still be 0xee, so nothing was
    // written past the reported length.
    EXPECT_EQ(std::vector<uint8_t>(response, response + 6),
              (std::vector<uint8_t>{0x00, 0x57, 0x01, 0x00, 0x11, 0xee}));
    std::vector<uint8_t> r = seen.get();
    EXPECT_EQ(u16(r, 0), ORVIX_SIM_NM_OEM);
    EXPECT_EQ(r[2], 0);
    // One byte for 0x2e, two for the request's length and the three request bytes make 6.
    EXPECT_EQ(u16(r, 8), 6);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 10, r.begin() + 16),
              (std::vector<uint8_t>{0x2e, 3, 0, 0x57, 0x01, 0x00}));
}

TEST(Nmoem, NeverWritesMoreThan2048Bytes) {
    FakeService svc([](int fd) {
        std::vector<uint8_t> got = read_request(fd);
        std::vector<uint8_t> answer = answer_for(got, 0);
        // 3000 is sent as b8 0b, so the service claims, and really delivers, more than the
        // caller's buffer is meant to take.
        answer[10] = 3000 & 0xff;
        answer[11] = 3000 >> 8;
        std::fill(answer.begin() + 12, answer.begin() + 12 + 3000, 0x42);
        write_answer(fd, answer);
    });
    // Twice the 2048-byte limit, so an overrun would land in memory the test owns and show up as
    // missing 0xee bytes.
    std::vector<uint8_t> response(4096, 0xee);
    uint16_t length = 0;
    ASSERT_EQ(SendNMOEMCommand(0x2e, nullptr, 0, response.data(), &length), 0);
    EXPECT_EQ(length, 2048);
    EXPECT_EQ(std::count(response.begin(), response.begin() + 2048, 0x42), 2048);
    EXPECT_EQ(std::count(response.begin() + 2048, response.end(), 0xee), 2048);
}

TEST(Nmoem, FailuresReturnNonZero) {
    uint8_t response[2048];
    // A marker value: the failing call below must leave it alone, so a caller never finds a length
    // without an answer.
    uint16_t length = 77;
    {
        Captured seen;
        FakeService svc(answer_with(seen, ORVIX_SIM_E_MALFORMED));
        EXPECT_NE(SendNMOEMCommand(0x2e, nullptr, 0, response, &length), 0);
    }
    EXPECT_EQ(length, 77);
    testutil::TempDir dir;
    ::setenv("ORVIX_SOCKET", dir.file("nobody.sock").c_str(), 1);
    EXPECT_NE(SendNMOEMCommand(0x2e, nullptr, 0, response, &length), 0);
    ::unsetenv("ORVIX_SOCKET");
    // A null request is accepted with length 0, as the test before shows, but not with a length
    // that promises 4 bytes.
    EXPECT_NE(SendNMOEMCommand(0x2e, nullptr, 4, response, &length), 0);
    EXPECT_NE(SendNMOEMCommand(0x2e, nullptr, 0, nullptr, &length), 0);
    EXPECT_NE(SendNMOEMCommand(0x2e, nullptr, 0, response, nullptr), 0);
}

}  // namespace
