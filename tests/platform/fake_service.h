// A one-connection stand-in for the component service, scripted per test:
// it listens on a private socket (exported as ORVIX_SOCKET) and runs the
// script on the first connection.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame.h"
#include "test_util.h"

namespace testutil {

// A stream socket may hand over fewer bytes than asked for, so this loops until the whole size is
// there. It returns false on an error or when the peer closes early, and `out` may then be partly
// filled.
inline bool read_exact(int fd, uint8_t *out, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::recv(fd, out, size, 0);
        if (n <= 0) {
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would end the whole
// test process. A failed send just stops the loop and is not reported to the caller.
inline void write_exact(int fd, const uint8_t *bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Reads one frame; the rebuilt 65548-byte record, or empty on failure.
inline std::vector<uint8_t> read_request(int fd) {
    uint8_t header[ORVIX_FRAME_HEADER_SIZE];
    if (!read_exact(fd, header, sizeof header)) {
        return {};
    }
    std::size_t body = orvix_frame_check_header(header);
    std::vector<uint8_t> record(ORVIX_FRAME_RECORD_SIZE, 0);
    // The header check gives 0 for a header it refuses, so nothing is read then. Bytes past the
    // body keep the zeros set above.
    if (body == 0 || !read_exact(fd, record.data(), body)) {
        return {};
    }
    return record;
}

inline void write_answer(int fd, const std::vector<uint8_t> &record) {
    std::vector<uint8_t> frame(ORVIX_FRAME_MAX);
    std::size_t size = orvix_frame_encode(record.data(), frame.data());
    write_exact(fd, frame.data(), size);
}

// An answer echoing the request's command and target.
inline std::vector<uint8_t> answer_for(const std::vector<uint8_t> &request, int32_t status) {
    std::vector<uint8_t> answer(ORVIX_FRAME_RECORD_SIZE, 0);
    // A failed read_request gives an empty vector; the answer then keeps command and target 0.
    if (request.size() == answer.size()) {
        std::copy(request.begin(), request.begin() + 3, answer.begin());
    }
    put32(answer, 4, status);
    return answer;
}

class FakeService {
  public:
    using Script = std::function<void(int fd)>;

    explicit FakeService(Script script) : script_(std::move(script)) {
        path_ = dir_.file("svc.sock");
        listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(listen_fd_, 8) != 0) {
            std::abort();
        }
        ::setenv("ORVIX_SOCKET", path_.c_str(), 1);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeService() {
        stop_ = true;
        thread_.join();
        ::close(listen_fd_);
        ::unsetenv("ORVIX_SOCKET");
    }
    int connections() const { return connections_; }
    const std::string &path() const { return path_; }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The 20 ms timeout bounds how long an idle loop takes to notice stop_.
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            ++connections_;
            // Scripts run on this thread, one connection after the other, and the descriptor is
            // closed for them.
            script_(fd);
            ::close(fd);
        }
    }

    TempDir dir_;
    std::string path_;
    int listen_fd_ = -1;
    Script script_;
    std::atomic<bool> stop_{false};
    // Atomic because the test thread reads it while serve() counts.
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace testutil
