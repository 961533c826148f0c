#include "server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "frame.h"

namespace simd {
namespace {

// Monotonic, so setting the wall clock neither expires clients early nor keeps them alive.
long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Retries short and interrupted writes. Other errors end it silently, so the text may be cut short
// and the caller is not told.
void write_all(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

sockaddr_un address_of(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The length must stay below the size of sun_path because the copy below includes the
    // terminating zero.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        throw std::runtime_error("socket path " + path + " is empty or too long");
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

}  // namespace

// Both buffers start zeroed, which answer() relies on: it clears only what the previous exchange
// used.
Server::Server(Service &service, ServerOptions options)
    : service_(service),
      options_(std::move(options)),
      request_record_(kRecordSize, 0),
      answer_frame_(ORVIX_FRAME_MAX, 0) {}

Server::~Server() { shut_down(); }

void Server::listen() {
    sockaddr_un addr = address_of(options_.socket_path);
    struct stat st {};
    // lstat() does not follow a symbolic link, so a link at this path counts as "not a socket" and
    // is refused, even when it points to one.
    if (::lstat(options_.socket_path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            throw std::runtime_error(options_.socket_path + " exists and is not a socket");
        }
        // A live service keeps its socket; a stale one is replaced.
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A successful connect is the proof of life; a socket file left by a dead process refuses
        // the connection.
        bool live =
            probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        if (probe >= 0) {
            ::close(probe);
        }
        if (live) {
            throw std::runtime_error("another service is listening on " + options_.socket_path);
        }
        ::unlink(options_.socket_path.c_str());
    }
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, SOMAXCONN) != 0) {
        // Taken before close(), which may overwrite errno.
        std::string why = std::strerror(errno);
        ::close(listen_fd_);
        listen_fd_ = -1;
        throw std::runtime_error("cannot listen on " + options_.socket_path + ": " + why);
    }
    // The inode lets shut_down() tell this socket file from one that another process has since put
    // at the same path.
    if (::stat(options_.socket_path.c_str(), &st) == 0) {
        socket_inode_ = st.st_ino;
    }
}

// Runs at the end of run() and again from the destructor; the second pass finds no clients and
// listen_fd_ at -1, so it does nothing.
void Server::shut_down() {
    while (!clients_.empty()) {
        close_client(clients_.size() - 1);
    }
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        // Remove the socket only if it is still ours.
        struct stat st {};
        if (::stat(options_.socket_path.c_str(), &st) == 0 && st.st_ino == socket_inode_) {
            ::unlink(options_.socket_path.c_str());
        }
    }
}

void Server::close_client(std::size_t index) {
    ::close(clients_[index].fd);
    // Moves the later clients down by one, so indexes above this one and references into clients_
    // are no longer valid after the call.
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Server::accept_clients(long long now) {
    // At the cap, newcomers wait in the listen backlog: a client that is
    // connected may have a whole request on its way.
    while (clients_.size() < options_.max_clients) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call or a peer that gave up while queued says nothing about the next
            // connection, so go on.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                accept_backoff_ms_ = 0;
                return;
            }
            // Out of descriptors or memory: the pending connection stays
            // readable, so wait before trying again instead of spinning.
            accept_backoff_ms_ =
                accept_backoff_ms_ == 0 ? 50 : std::min(accept_backoff_ms_ * 2, 1000);
            // While failures last the waits run 50, 100, 200, 400, 800 and then 1000 ms. A
            // successful accept or an empty backlog sets the delay back to 0.
            accept_paused_until_ = now + accept_backoff_ms_;
            std::fprintf(stderr, "orvix-simd: cannot accept a client: %s; next try in %d ms\n",
                         std::strerror(errno), accept_backoff_ms_);
            return;
        }
        accept_backoff_ms_ = 0;
        Client c;
        c.fd = fd;
        c.in.resize(ORVIX_FRAME_MAX);
        c.last = now;
        clients_.push_back(std::move(c));
    }
}

// Takes the nearest of the session, client and accept deadlines; -1 lets poll() wait without
// limit. The tick() call also discards sessions that have expired.
int Server::poll_timeout(long long now) {
    long long timeout = service_.tick(now);
    auto sooner = [&timeout](long long left) {
        // A deadline already past becomes 0, since a negative value would read as "no timer".
        left = std::max(left, 0LL);
        timeout = timeout < 0 ? left : std::min(timeout, left);
    };
    for (const Client &c : clients_) {
        sooner(c.last + options_.idle_timeout_ms - now);
    }
    if (accept_paused_until_ > now) {
        sooner(accept_paused_until_ - now);
    }
    // The cap of 24 hours, 86400000 ms, keeps the value within an int; waking early just makes
    // run() compute the timeout again.
    return timeout < 0 ? -1 : static_cast<int>(std::min<long long>(timeout, 24LL * 3600 * 1000));
}

void Server::announce_ready() {
    if (options_.ready_fd < 0) {
        return;
    }
    write_all(options_.ready_fd, "ready\n");
    ::close(options_.ready_fd);
    // Makes a second call return at once instead of writing to a closed descriptor.
    options_.ready_fd = -1;
}

// Reads until the socket is empty, a request has been served or the client fails. An empty socket
// returns true: the partial frame stays in the buffer for the next round.
bool Server::read_from(Client &c, long long now) {
    for (;;) {
        // Whatever has arrived, up to a whole frame: header and body take one
        // call, and bytes of a next request wait in the buffer.
        ssize_t n = ::recv(c.fd, c.in.data() + c.have, c.in.size() - c.have, 0);
        if (n == 0) {
            return false;  // gone, possibly mid-frame: nothing to answer
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        c.last = now;
        c.have += static_cast<std::size_t>(n);
        int served = serve_buffered(c);
        // Stops after serving, so the answer is dealt with before more input and one busy client
        // cannot hold the loop.
        if (served != 0) {
            return served > 0;
        }
    }
}

// Returns 1 when at least one request was answered, 0 when no whole frame is there yet, and -1
// when the client must be closed.
int Server::serve_buffered(Client &c) {
    int answered = 0;
    // An unsent rest in out stops the loop: send_answer() assigns out afresh, so another answer
    // now would overwrite those bytes.
    while (c.out.empty() && c.have >= ORVIX_FRAME_HEADER_SIZE) {
        std::size_t body = orvix_frame_check_header(c.in.data());
        if (body == 0) {
            std::fprintf(stderr, "orvix-simd: malformed frame from a client, closing it\n");
            return -1;
        }
        std::size_t frame = ORVIX_FRAME_HEADER_SIZE + body;
        if (c.have < frame) {
            break;
        }
        if (!answer(c, frame)) {
            return -1;
        }
        c.have -= frame;
        // Brings the next request to the front, where the header check expects it. The two ranges
        // may overlap, hence memmove.
        std::memmove(c.in.data(), c.in.data() + frame, c.have);
        answered = 1;
    }
    return answered;
}

bool Server::answer(Client &c, std::size_t frame) {
    // The records are kept between requests and only the bytes the last
    // request and answer used are cleared, so a request costs its own size,
    // not two 64 KiB records.
    std::size_t body = frame - ORVIX_FRAME_HEADER_SIZE;
    std::memcpy(request_record_.data(), c.in.data() + ORVIX_FRAME_HEADER_SIZE, body);
    if (request_used_ > body) {
        std::memset(request_record_.data() + body, 0, request_used_ - body);
    }
    request_used_ = body;

    Request request = decode_request(request_record_);
    std::span<uint8_t> answer_record(answer_frame_.data() + ORVIX_FRAME_HEADER_SIZE, kRecordSize);
    Response response;
    response.data = answer_record.subspan(kHeaderSize);
    Outcome outcome = service_.handle(request, response);

    Exchange exchange;
    exchange.seq = ++seq_;
    exchange.request = &request;
    exchange.response = outcome == Outcome::reply ? &response : nullptr;
    exchange.flash = service_.flash_report();
    record(exchange);
    if (outcome == Outcome::drop) {
        std::fill(answer_record.begin(), answer_record.end(), uint8_t{0});
        return false;
    }
    encode_response(request, response, answer_record);
    // The frame header goes in front of the record in the same buffer: the
    // answer is sent from where it was built.
    std::size_t size = orvix_frame_body_size_within(
        answer_record.data(), kHeaderSize + std::min(response.reach, kDataSize));
    orvix_frame_put_header(answer_frame_.data(), size);
    bool keep = send_answer(c, ORVIX_FRAME_HEADER_SIZE + size);
    // Past `size` the record is zero already.
    std::memset(answer_record.data(), 0, size);
    return keep;
}

// Sends what the socket takes now. False means the connection failed; a full socket is no failure.
bool Server::send_answer(Client &c, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the process.
        ssize_t n = ::send(c.fd, answer_frame_.data() + done, size - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return false;
            }
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // What the socket did not take waits in the client's own buffer.
    c.out.assign(answer_frame_.begin() + static_cast<std::ptrdiff_t>(done),
                 answer_frame_.begin() + static_cast<std::ptrdiff_t>(size));
    // If 300 of 1000 bytes went out, out holds the other 700 and sent counts from its start; if
    // all went out, out is empty.
    c.sent = 0;
    return true;
}

void Server::record(const Exchange &exchange) {
    if (options_.trace) {
        std::string line = trace_line(exchange) + "\n";
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    if (options_.journal_fd >= 0) {
        write_all(options_.journal_fd, journal_line(exchange) + "\n");
    }
    if (exchange.flash != nullptr && !exchange.flash->ok()) {
        std::fprintf(stderr, "orvix-simd: component %u: flash \"%s\" failed: %s\n",
                     exchange.request->target, exchange.flash->mtd.c_str(),
                     exchange.flash->error.c_str());
    }
}

// Returns true when the rest is sent and also when the socket is full; a non-empty out tells the
// two apart.
bool Server::write_to(Client &c, long long now) {
    while (c.sent < c.out.size()) {
        ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        c.sent += static_cast<std::size_t>(n);
        // Moves only on progress, so a client that stops reading its answer reaches the idle
        // timeout.
        c.last = now;
    }
    c.out.clear();
    c.sent = 0;
    return true;
}

void Server::run(int stop_fd) {
    std::vector<pollfd> fds;
    for (;;) {
        long long now = now_ms();
        // Expires clients before the poll set is built, so the set and clients_ agree by index.
        for (std::size_t i = clients_.size(); i-- > 0;) {
            if (clients_[i].last + options_.idle_timeout_ms - now <= 0) {
                close_client(i);
            }
        }
        int timeout = poll_timeout(now);
        // A descriptor of -1 makes poll() skip the entry. Otherwise a waiting connection would
        // wake the loop again and again while it may not be accepted.
        bool accepting = clients_.size() < options_.max_clients && accept_paused_until_ <= now;
        fds.clear();
        // Slots 0 and 1 are fixed, so client i sits at slot 2 + i.
        fds.push_back({stop_fd, POLLIN, 0});
        fds.push_back({accepting ? listen_fd_ : -1, POLLIN, 0});
        for (const Client &c : clients_) {
            // A client with an unsent answer is not read from, so its further requests pile up in
            // the socket and not in memory here.
            fds.push_back({c.fd, static_cast<short>(c.out.empty() ? POLLIN : POLLOUT), 0});
        }
        int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        now = now_ms();
        // The wait may have been long: this expires sessions and gives the service the current
        // time before it handles requests.
        service_.tick(now);
        // Walk backwards so closing a client does not shift those still to visit;
        // clients accepted below are not in `fds` yet.
        for (std::size_t i = clients_.size(); i-- > 0;) {
            short events = fds[2 + i].revents;
            if (events == 0) {
                continue;
            }
            Client &c = clients_[i];
            bool keep = true;
            if (!c.out.empty()) {
                keep = (events & (POLLERR | POLLNVAL)) == 0 && write_to(c, now);
                // Requests that came with the one just answered.
                if (keep && c.out.empty()) {
                    keep = serve_buffered(c) >= 0;
                }
            } else {
                // Hang-ups and socket errors come here too; recv() reports them and the client is
                // closed.
                keep = read_from(c, now);
            }
            if (keep && !c.out.empty()) {
                keep = write_to(c, now);
            }
            if (!keep) {
                close_client(i);
            }
        }
        if (fds[1].revents & POLLIN) {
            accept_clients(now);
        }
    }
    shut_down();
}

}  // namespace simd
