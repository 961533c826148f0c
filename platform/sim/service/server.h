// The socket side of the simulated component service: one poll loop that
// serves many clients, hands each complete frame to the Service and writes
// the trace and the journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "service.h"

namespace simd {

struct ServerOptions {
    std::string socket_path;
    bool trace = false;
    int journal_fd = -1;           // -1: no journal
    int idle_timeout_ms = 30000;   // a client silent this long is closed
    std::size_t max_clients = 64;  // at this many, new clients wait in the backlog
    int ready_fd = -1;             // gets "ready\n" once listening, then closed
};

class Server {
  public:
    Server(Service &service, ServerOptions options);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds and listens; throws std::runtime_error with a readable message.
    void listen();
    // Says ready on `ready_fd` (when set): call once the whole start-up has
    // passed, after listen().
    void announce_ready();
    // Serves until `stop_fd` becomes readable, then closes every client and
    // removes the socket.
    void run(int stop_fd);

  private:
    struct Client {
        int fd = -1;
        std::vector<uint8_t> in;  // frame header, then the body
        std::size_t have = 0;
        std::vector<uint8_t> out;
        std::size_t sent = 0;
        long long last = 0;
    };

    void accept_clients(long long now);
    // Milliseconds the poll may wait for the client and session timers.
    int poll_timeout(long long now);
    // false when the client is to be closed
    bool read_from(Client &client, long long now);
    bool write_to(Client &client, long long now);
    bool answer(Client &client);
    void record(const Exchange &exchange);
    void close_client(std::size_t index);
    void shut_down();

    Service &service_;
    ServerOptions options_;
    int listen_fd_ = -1;
    unsigned long long socket_inode_ = 0;
    std::vector<Client> clients_;
    uint64_t seq_ = 0;
    long long accept_paused_until_ = 0;  // after accept ran out of resources
    int accept_backoff_ms_ = 0;
};

}  // namespace simd
