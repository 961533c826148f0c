// The simulated component service's state: update sessions, the helper
// library's update task, the ME table and the RAID handler. Pure of sockets;
// the server calls handle() one request at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "component_flash.h"
#include "handler.h"
#include "scenario.h"

namespace simd {

// Decodes a whole 65548-byte record.
Request decode_request(std::span<const uint8_t> record);
// Writes the answer record: header from `request` and `response`, payload
// from `response.data` (which should point into `record` + 10).
void encode_response(const Request &request, const Response &response, std::span<uint8_t> record);

// Name of a request for the trace and the journal ("FW_UPDATE_UPLOAD").
std::string request_name(const Request &request);

enum class Outcome { reply, drop };

// One decoded exchange for the trace line and the journal.
struct Exchange {
    uint64_t seq = 0;
    const Request *request = nullptr;
    const Response *response = nullptr;  // null when dropped
    const FlashReport *flash = nullptr;  // the exchange's flash, if it wrote one
};
std::string trace_line(const Exchange &exchange);
std::string journal_line(const Exchange &exchange);

// How the requests of one update family map onto the session's steps.
struct StepFamily;

struct SessionLimits {
    std::size_t max_sessions = 64;  // ENTER answers BUSY beyond this
    // A session no request has named for this long is closed (its client
    // may be gone for good); 0 keeps sessions until they are exited.
    long long idle_ms = 0;
};

class Service {
  public:
    Service(Scenario scenario, std::string state_dir, SessionLimits limits = {});
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Answers one request; `response` arrives zeroed with `data` spanning the
    // answer's 65538 payload bytes.
    Outcome handle(const Request &request, Response &response);

    // Closes every session and removes its image file.
    void close_all();

    // Tells the service the time (monotonic milliseconds) for the requests
    // that follow, and closes the sessions idle past the limit. Returns the
    // milliseconds until the next session would expire, or -1 for none.
    long long tick(long long now_ms);

    std::string image_path(int32_t id) const;

    // What the last request wrote to a component's flash; null when nothing.
    const FlashReport *flash_report() const { return flash_ ? &*flash_ : nullptr; }
    void use_mtd_places(MtdPlaces places) { mtd_places_ = std::move(places); }
    std::size_t open_sessions() const { return sessions_.size(); }

    static constexpr std::size_t kMaxSessions = SessionLimits{}.max_sessions;

  private:
    enum class Stage { open, prepared, started, verified, activated };
    struct Session {
        int32_t id = 0;
        Stage stage = Stage::open;
        uint8_t target = 0;
        int64_t alloc = 0;
        int64_t uploaded = 0;
        int64_t pieces = 0;
        bool task = false;  // the helper's update task runs
        int progress_steps = 3;
        int64_t queries = 0;
        int64_t answered = 0;
        long long last_used = 0;
        // The image, open from prepare until the session ends, so that a
        // piece costs one write and no open.
        int image_fd = -1;
        bool flash_failed = false;  // the task's image did not land: progress says 255
    };

    bool should_drop(const Request &request);
    void enter(Response &response);
    void exit_mode(const Request &request, Response &response);
    void step(const Request &request, Response &response);
    void helper(const Request &request, Response &response);
    void run_step(const StepFamily &family, const Request &request, Response &response);
    void nm_oem(const Request &request, Response &response);

    Session *session_for(const Request &request, Response &response);
    int32_t prepare(Session &session, uint8_t target, int64_t alloc);
    int32_t append(Session &session, std::span<const uint8_t> piece);
    void progress(Session &session, const Request &request, Response &response);
    void discard(Session &session);
    int32_t land_image(Session &session);

    Scenario scenario_;
    std::string state_dir_;
    std::map<int32_t, Session> sessions_;
    int32_t next_id_;
    SessionLimits limits_;
    long long now_ms_ = 0;
    std::vector<int64_t> drop_seen_;
    MtdPlaces mtd_places_;
    std::optional<FlashReport> flash_;
};

}  // namespace simd
