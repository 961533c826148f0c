#include "service.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

#include <component_codes.h>
#include <le_bytes.h>

#include "sim_codes.h"

namespace simd {
namespace {

// The shared little-endian set over a record's span.
uint16_t get16(std::span<const uint8_t> d, std::size_t at) { return le_get_u16(&d[at]); }
int32_t get32(std::span<const uint8_t> d, std::size_t at) { return le_get_i32(&d[at]); }
void put16(std::span<uint8_t> d, std::size_t at, uint16_t v) { le_put_u16(&d[at], v); }
void put32(std::span<uint8_t> d, std::size_t at, int32_t v) { le_put_i32(&d[at], v); }

// A 32-bit answer field, and how far the answer now reaches.
void put_answer32(Response &response, std::size_t at, int32_t value) {
    put32(response.data, at, value);
    // Reach only grows: a field at offset 4 makes it at least 8. The server sizes the frame from
    // it, so a write that leaves it out may not be sent.
    response.reach = std::max(response.reach, at + 4);
}

// Target and status must both be 0; with other values the same command number can still belong to
// another group.
bool is_update_mode(const Request &r) {
    return r.target == 0 && r.status == 0 &&
           (r.command == kUpdateModeEnter || r.command == kUpdateModeExit);
}
// Passing this test also bounds the command, which request_name() and step() then use as a table
// index without a further check.
bool is_step(const Request &r) {
    return r.status == kFwUpdateGroup && r.command >= kFwUpdatePrepare &&
           r.command <= kFwUpdateActivate;
}
// The same kind of bound for the tables in request_name() and helper().
bool is_helper(const Request &r) {
    return r.status == ORVIX_SIM_HELPER_GROUP && r.command >= ORVIX_SIM_HELPER_PREPARE &&
           r.command <= ORVIX_SIM_HELPER_PROGRESS;
}
bool is_nm(const Request &r) {
    return r.command == ORVIX_SIM_NM_OEM && r.target == 0 && r.status == 0;
}

// Where an upload's piece lies in the payload: {offset, size}; size 0 for
// other requests and for a piece length out of range.
std::pair<std::size_t, std::size_t> upload_piece(const Request &r) {
    if (is_step(r) && r.command == kFwUpdateUpload) {
        // A length beyond the data area is cut to what fits, so the journal can show a request
        // that step() refuses.
        return {kUploadPiece,
                std::min<std::size_t>(get16(r.data, kUploadPieceLength), kDataSize - kUploadPiece)};
    }
    if (is_helper(r) && r.command == ORVIX_SIM_HELPER_UPLOAD) {
        // The field is signed: a negative or oversized length yields size 0 here, and helper()
        // refuses it.
        int32_t n = get32(r.data, ORVIX_SIM_UPLOAD_PIECE_LENGTH);
        bool ok = n >= 0 && n <= ORVIX_SIM_HELPER_MAX_PIECE;
        return {ORVIX_SIM_UPLOAD_PIECE, ok ? static_cast<std::size_t>(n) : 0};
    }
    return {0, 0};
}

}  // namespace

// The data is a view, not a copy, so the record must outlive the request and must hold the header
// and the full data area.
Request decode_request(std::span<const uint8_t> record) {
    Request r;
    r.command = get16(record, COMPONENT_MESSAGE_COMMAND_OFFSET);
    r.target = record[COMPONENT_MESSAGE_TARGET_OFFSET];
    r.status = get32(record, COMPONENT_MESSAGE_STATUS_OFFSET);
    r.length = get16(record, COMPONENT_MESSAGE_LENGTH_OFFSET);
    r.data = record.subspan(kHeaderSize, kDataSize);
    return r;
}

void encode_response(const Request &request, const Response &response, std::span<uint8_t> record) {
    // Command and target are echoed from the request; status, length and data come from the
    // answer.
    put16(record, COMPONENT_MESSAGE_COMMAND_OFFSET, request.command);
    record[COMPONENT_MESSAGE_TARGET_OFFSET] = request.target;
    record[COMPONENT_MESSAGE_TARGET_OFFSET + 1] = 0;
    put32(record, COMPONENT_MESSAGE_STATUS_OFFSET, response.status);
    put16(record, COMPONENT_MESSAGE_LENGTH_OFFSET, response.length);
    // The server lets handlers write straight into the record, and then there is nothing to copy.
    // A response with a buffer of its own is copied in whole.
    if (response.data.data() != record.data() + kHeaderSize) {
        std::copy(response.data.begin(), response.data.end(), record.begin() + kHeaderSize);
    }
}

std::string request_name(const Request &r) {
    if (is_update_mode(r)) {
        return r.command == kUpdateModeEnter ? "UPDATE_MODE_ENTER" : "UPDATE_MODE_EXIT";
    }
    if (is_step(r)) {
        static const char *const names[] = {"FW_UPDATE_PREPARE", "FW_UPDATE_UPLOAD",
                                            "FW_UPDATE_START", "FW_UPDATE_VERIFY",
                                            "FW_UPDATE_ACTIVATE"};
        // The names stand in the order of the command numbers, counted from the first of the
        // group.
        return names[r.command - kFwUpdatePrepare];
    }
    if (is_helper(r)) {
        static const char *const names[] = {"HELPER_PREPARE", "HELPER_UPLOAD", "HELPER_START",
                                            "HELPER_PROGRESS"};
        return names[r.command - ORVIX_SIM_HELPER_PREPARE];
    }
    if (is_nm(r)) {
        return "NM_OEM";
    }
    if (raid::handles(r)) {
        return raid::command_name(r.command);
    }
    return "UNKNOWN";
}

// A null response marks a dropped exchange, here and in journal_line(). Text beyond the 256-byte
// buffer is cut off.
std::string trace_line(const Exchange &x) {
    const Request &r = *x.request;
    char line[256];
    if (x.response == nullptr) {
        std::snprintf(line, sizeof line, "%s command=%u target=%u status=%d length=%u -> dropped",
                      request_name(r).c_str(), r.command, r.target, r.status, r.length);
    } else {
        std::snprintf(line, sizeof line,
                      "%s command=%u target=%u status=%d length=%u -> status=%d length=%u",
                      request_name(r).c_str(), r.command, r.target, r.status, r.length,
                      x.response->status, x.response->length);
    }
    return line;
}

std::string journal_line(const Exchange &x) {
    const Request &r = *x.request;
    nlohmann::ordered_json j;
    j["seq"] = x.seq;
    j["name"] = request_name(r);
    j["command"] = r.command;
    j["target"] = r.target;
    j["status"] = r.status;
    j["length"] = r.length;
    std::size_t shown = r.length;
    auto [piece_at, piece_size] = upload_piece(r);
    if (piece_at != 0) {
        // An upload's data always cover its whole piece, whatever `length` says.
        shown = std::max(shown, piece_at + piece_size);
        j["piece"] = to_hex(r.data.subspan(piece_at, piece_size));
    }
    j["data"] = to_hex(r.data.first(std::min(shown, kDataSize)));
    if (x.response == nullptr) {
        j["reply_status"] = nullptr;
        j["dropped"] = true;
    } else {
        j["reply_status"] = x.response->status;
        j["reply_length"] = x.response->length;
        j["reply_data"] = to_hex(x.response->data.first(x.response->length));
    }
    if (x.flash != nullptr) {
        nlohmann::ordered_json f;
        f["mtd"] = x.flash->mtd;
        f["device"] = x.flash->device;
        f["bytes"] = x.flash->bytes;
        f["ok"] = x.flash->ok();
        if (!x.flash->ok()) {
            f["error"] = x.flash->error;
        }
        j["flash"] = std::move(f);
    }
    return j.dump();
}

// The first ID and the drop counters are read from scenario_ after the move, so the class must
// declare scenario_ ahead of them.
Service::Service(Scenario scenario, std::string state_dir, SessionLimits limits)
    : scenario_(std::move(scenario)),
      state_dir_(std::move(state_dir)),
      next_id_(scenario_.first_firmware_id),
      limits_(limits),
      drop_seen_(scenario_.faults.drop.size(), 0) {}

Service::~Service() { close_all(); }

std::string Service::image_path(int32_t id) const {
    // Named from the service's own number only, never from request bytes.
    return state_dir_ + "/session-" + std::to_string(id) + ".img";
}

void Service::close_all() {
    for (auto &entry : sessions_) {
        discard(entry.second);
    }
    sessions_.clear();
}

// Discards idle sessions and returns the milliseconds until the next one expires, or -1 when none
// will. With a limit of 1000, a session last used at 5000 has 600 left at 5400.
long long Service::tick(long long now_ms) {
    // Stored even when idle expiry is off, because enter() and session_for() stamp sessions with
    // it.
    now_ms_ = now_ms;
    if (limits_.idle_ms <= 0) {
        return -1;
    }
    long long next = -1;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        long long left = it->second.last_used + limits_.idle_ms - now_ms;
        if (left <= 0) {
            discard(it->second);
            // erase() returns the following entry; stepping the erased iterator would be
            // undefined.
            it = sessions_.erase(it);
            continue;
        }
        next = next < 0 ? left : std::min(next, left);
        ++it;
    }
    return next;
}

// Closes and deletes the image but leaves the map entry to the caller. A session that was never
// prepared has no file, and the failed unlink is ignored.
void Service::discard(Session &session) {
    if (session.image_fd >= 0) {
        ::close(session.image_fd);
        session.image_fd = -1;
    }
    ::unlink(image_path(session.id).c_str());
}

// Has a side effect, so call it once per request: it advances the counter of every rule that
// matches.
bool Service::should_drop(const Request &r) {
    bool drop = false;
    for (std::size_t i = 0; i < scenario_.faults.drop.size(); ++i) {
        const DropRule &rule = scenario_.faults.drop[i];
        if (rule.command != r.command || (rule.target && *rule.target != r.target) ||
            (rule.status && *rule.status != r.status)) {
            continue;
        }
        ++drop_seen_[i];
        // No early return, so the later rules go on counting. A rule with occurrence 3 drops just
        // the third request it matches; 0 drops each one.
        drop = drop || rule.occurrence == 0 || rule.occurrence == drop_seen_[i];
    }
    return drop;
}

Outcome Service::handle(const Request &request, Response &response) {
    flash_.reset();
    if (should_drop(request)) {
        return Outcome::drop;
    }
    // The service's own answers say how far they wrote; the RAID handler's
    // may reach anywhere.
    response.reach = 0;
    if (is_update_mode(request)) {
        if (request.command == kUpdateModeEnter) {
            enter(response);
        } else {
            exit_mode(request, response);
        }
    } else if (is_nm(request)) {
        nm_oem(request, response);
    } else if (is_step(request)) {
        step(request, response);
    } else if (is_helper(request)) {
        helper(request, response);
    } else if (raid::handles(request)) {
        response.reach = response.data.size();
        raid::handle(request, response);
    } else {
        response.status = ORVIX_SIM_E_UNKNOWN_REQUEST;
    }
    return Outcome::reply;
}

void Service::enter(Response &response) {
    // Set ahead of the checks, so a refusal has the same length as a success.
    response.length = length_to(kEnterFirmwareId, kU32);
    const Faults &f = scenario_.faults;
    if (f.refuse_enter) {
        response.status = ORVIX_SIM_E_REFUSED;
        return;
    }
    if (f.firmware_id_zero) {
        return;  // success with ID 0: a service that hands out no session
    }
    // Checked after the faults above, so those show even when the table is full.
    if (sessions_.size() >= limits_.max_sessions) {
        response.status = ORVIX_SIM_E_BUSY;
        return;
    }
    // Skips IDs still in use: with next at 7 and 7 taken, the session gets 8 and next becomes 9.
    // After INT32_MAX the count goes on at 1, as adding one would overflow.
    int32_t id = next_id_;
    while (sessions_.count(id) != 0) {
        id = id == INT32_MAX ? 1 : id + 1;
    }
    next_id_ = id == INT32_MAX ? 1 : id + 1;
    Session s;
    s.id = id;
    s.last_used = now_ms_;
    sessions_.emplace(id, s);
    put_answer32(response, kEnterFirmwareId, id);
}

// Ends a session at whatever stage it is, and its image goes with it. A second exit with the same
// ID finds no session.
void Service::exit_mode(const Request &request, Response &response) {
    if (request.length < kExitLength) {
        response.status = ORVIX_SIM_E_MALFORMED;
        return;
    }
    auto it = sessions_.find(get32(request.data, kUpdateFirmwareId));
    if (it == sessions_.end()) {
        response.status = ORVIX_SIM_E_NO_SESSION;
        return;
    }
    discard(it->second);
    sessions_.erase(it);
}

static_assert(kUpdateFirmwareId == ORVIX_SIM_HELPER_FIRMWARE_ID,
              "one session look-up serves the tool's and the helper's requests");

// On null the response already holds the reason and the caller just returns. The pointer stays
// good until the session is erased.
Service::Session *Service::session_for(const Request &request, Response &response) {
    if (request.length < length_to(kUpdateFirmwareId, kU32)) {
        response.status = ORVIX_SIM_E_MALFORMED;
        return nullptr;
    }
    auto it = sessions_.find(get32(request.data, kUpdateFirmwareId));
    if (it == sessions_.end()) {
        response.status = ORVIX_SIM_E_NO_SESSION;
        return nullptr;
    }
    // Finding the session counts as use, even if the request is refused afterwards.
    it->second.last_used = now_ms_;
    return &it->second;
}

int32_t Service::prepare(Session &s, uint8_t target, int64_t alloc) {
    if (scenario_.faults.refuse_prepare) {
        return ORVIX_SIM_E_REFUSED;
    }
    int64_t max_size = scenario_.default_max_size;
    const std::vector<int64_t> *sizes = nullptr;
    int steps = scenario_.progress_steps;
    if (!scenario_.any_component) {
        const Component *found = nullptr;
        for (const Component &c : scenario_.components) {
            found = c.type == target ? &c : found;
        }
        if (found == nullptr) {
            return ORVIX_SIM_E_COMPONENT;
        }
        max_size = found->max_size;
        sizes = &found->sizes;
        steps = found->progress_steps;
    }
    bool listed = sizes == nullptr || sizes->empty();
    for (std::size_t i = 0; sizes != nullptr && i < sizes->size(); ++i) {
        listed = listed || (*sizes)[i] == alloc;
    }
    if (alloc <= 0 || alloc > max_size || !listed) {
        return ORVIX_SIM_E_SIZE;
    }
    if (s.image_fd >= 0) {
        ::close(s.image_fd);
    }
    s.image_fd = ::open(image_path(s.id).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (s.image_fd < 0) {
        return ORVIX_SIM_E_IO;
    }
    s.stage = Stage::prepared;
    s.target = target;
    s.alloc = alloc;
    s.uploaded = 0;
    s.pieces = 0;
    s.task = false;
    s.progress_steps = steps;
    s.queries = 0;
    s.answered = 0;
    s.flash_failed = false;
    return ORVIX_SIM_OK;
}

int32_t Service::append(Session &s, std::span<const uint8_t> piece) {
    if (s.stage != Stage::prepared) {
        return ORVIX_SIM_E_ORDER;
    }
    // Refused pieces count as well. With refuse_piece at 2, the second piece fails and sending it
    // again makes it the third, which passes.
    ++s.pieces;
    if (scenario_.faults.refuse_piece != 0 && s.pieces == scenario_.faults.refuse_piece) {
        return ORVIX_SIM_E_REFUSED;
    }
    // Compares with the room left: of 100 bytes with 90 uploaded, a piece of 10 fits and one of 11
    // overflows.
    if (static_cast<int64_t>(piece.size()) > s.alloc - s.uploaded) {
        return ORVIX_SIM_E_OVERFLOW;
    }
    // Only a helper upload can get here empty, as step() refuses length 0. The piece has been
    // counted but nothing is written.
    if (piece.empty()) {
        return ORVIX_SIM_OK;
    }
    std::size_t done = 0;
    while (done < piece.size()) {
        // Writes at an explicit offset. If a piece fails halfway, uploaded has not moved, so the
        // next piece overwrites the part already written.
        ssize_t n = ::pwrite(s.image_fd, piece.data() + done, piece.size() - done,
                             static_cast<off_t>(s.uploaded + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return ORVIX_SIM_E_IO;
        }
        done += static_cast<std::size_t>(n);
    }
    s.uploaded += static_cast<int64_t>(piece.size());
    return ORVIX_SIM_OK;
}

// What a request of either update family asks of its session.
enum class Op { kPrepare, kUpload, kStart, kVerify, kActivate, kStartTask, kProgress };

struct StepCode {
    uint16_t command;
    Op op;
    uint16_t needed;  // the shortest `length` (an upload's piece is checked apart)
};

// The two families: their codes and where their fields are.
struct StepFamily {
    std::span<const StepCode> codes;
    std::size_t prepare_size;  // 32-bit
    std::size_t piece_length;  // 16- or 32-bit, `piece_length_width`
    std::size_t piece_length_width;
    std::size_t piece;
    int64_t min_piece;
    int64_t max_piece;
    int32_t too_long;  // the status of a piece longer than max_piece
};

namespace {

constexpr StepCode kToolCodes[] = {
    {kFwUpdatePrepare, Op::kPrepare, kPrepareLength},
    {kFwUpdateUpload, Op::kUpload, kUploadPiece},
    {kFwUpdateStart, Op::kStart, kRangeLength},
    {kFwUpdateVerify, Op::kVerify, kRangeLength},
    {kFwUpdateActivate, Op::kActivate, kActivateLength},
};
constexpr StepCode kHelperCodes[] = {
    {ORVIX_SIM_HELPER_PREPARE, Op::kPrepare, ORVIX_SIM_PREPARE_LENGTH},
    {ORVIX_SIM_HELPER_UPLOAD, Op::kUpload, ORVIX_SIM_UPLOAD_LENGTH(0)},
    {ORVIX_SIM_HELPER_START, Op::kStartTask, ORVIX_SIM_START_LENGTH},
    {ORVIX_SIM_HELPER_PROGRESS, Op::kProgress, ORVIX_SIM_PROGRESS_LENGTH},
};

// The tool's steps: a 16-bit piece length, a piece of at least one byte up
// to the rest of the payload.
constexpr StepFamily kToolFamily{kToolCodes,
                                 kPrepareSize,
                                 kUploadPieceLength,
                                 kU16,
                                 kUploadPiece,
                                 1,
                                 kDataSize - kUploadPiece,
                                 ORVIX_SIM_E_MALFORMED};
// The helper's: a 32-bit piece length, up to its largest piece.
constexpr StepFamily kHelperFamily{kHelperCodes,
                                   ORVIX_SIM_PREPARE_SIZE,
                                   ORVIX_SIM_UPLOAD_PIECE_LENGTH,
                                   kU32,
                                   ORVIX_SIM_UPLOAD_PIECE,
                                   0,
                                   ORVIX_SIM_HELPER_MAX_PIECE,
                                   ORVIX_SIM_E_SIZE};

}  // namespace

void Service::step(const Request &r, Response &response) { run_step(kToolFamily, r, response); }

void Service::helper(const Request &r, Response &response) { run_step(kHelperFamily, r, response); }

// One state machine for both families: the session, the request's length,
// the order of the steps, then the step itself.
void Service::run_step(const StepFamily &family, const Request &r, Response &response) {
    const StepCode *code = nullptr;
    for (const StepCode &c : family.codes) {
        code = c.command == r.command ? &c : code;
    }
    Session *s = session_for(r, response);
    if (s == nullptr) {
        return;
    }
    if (r.length < code->needed) {
        response.status = ORVIX_SIM_E_MALFORMED;
        return;
    }
    if (code->op != Op::kPrepare && (s->stage == Stage::open || s->target != r.target)) {
        response.status = ORVIX_SIM_E_ORDER;
        return;
    }
    switch (code->op) {
        case Op::kPrepare:
            response.status = prepare(*s, r.target, get32(r.data, family.prepare_size));
            return;
        case Op::kUpload: {
            const int64_t n = family.piece_length_width == kU16
                                  ? get16(r.data, family.piece_length)
                                  : get32(r.data, family.piece_length);
            if (n < family.min_piece) {
                response.status = ORVIX_SIM_E_SIZE;
                return;
            }
            if (n > family.max_piece) {
                response.status = family.too_long;
                return;
            }
            if (r.length < family.piece + static_cast<std::size_t>(n)) {
                response.status = ORVIX_SIM_E_MALFORMED;
                return;
            }
            response.status = append(*s, r.data.subspan(family.piece, static_cast<std::size_t>(n)));
            return;
        }
        case Op::kStart:
        case Op::kVerify: {
            bool order_ok = code->op == Op::kStart
                                ? s->stage == Stage::prepared
                                : s->stage == Stage::started || s->stage == Stage::verified;
            if (!order_ok || s->task) {
                response.status = ORVIX_SIM_E_ORDER;
                return;
            }
            int64_t offset = get32(r.data, kRangeOffset);
            int64_t size = get32(r.data, kRangeSize);
            if (offset < 0 || size <= 0 || offset + size > s->uploaded) {
                response.status = ORVIX_SIM_E_RANGE;
                return;
            }
            if (code->op == Op::kStart && scenario_.faults.refuse_start) {
                response.status = ORVIX_SIM_E_REFUSED;
                return;
            }
            s->stage = code->op == Op::kStart ? Stage::started : Stage::verified;
            return;
        }
        case Op::kActivate:
            if (s->stage != Stage::verified) {
                response.status = ORVIX_SIM_E_ORDER;
                return;
            }
            response.status = land_image(*s);
            if (response.status == ORVIX_SIM_OK) {
                s->stage = Stage::activated;
            }
            return;
        case Op::kStartTask:
            if (s->stage != Stage::prepared) {
                response.status = ORVIX_SIM_E_ORDER;
            } else if (s->uploaded != s->alloc) {
                response.status = ORVIX_SIM_E_INCOMPLETE;
            } else if (scenario_.faults.refuse_start) {
                response.status = ORVIX_SIM_E_REFUSED;
            } else {
                s->stage = Stage::started;
                s->task = true;
                s->queries = 0;
                s->answered = 0;
            }
            return;
        case Op::kProgress:
            progress(*s, r, response);
            return;
    }
}

void Service::progress(Session &s, const Request &r, Response &response) {
    response.length = length_to(ORVIX_SIM_PROGRESS_VALUE, kU32);
    if (!s.task) {
        response.status = ORVIX_SIM_E_ORDER;
        return;
    }
    if (get32(r.data, ORVIX_SIM_HELPER_QUERY) != ORVIX_SIM_HELPER_QUERY_TASK) {
        response.status = ORVIX_SIM_E_UNKNOWN_REQUEST;
        return;
    }
    if (s.flash_failed) {
        // The task is over; a failing status forever would keep a poller waiting.
        put_answer32(response, ORVIX_SIM_PROGRESS_VALUE, 255);
        return;
    }
    const Faults &f = scenario_.faults;
    ++s.queries;
    if (f.failing_progress_queries.count(s.queries) != 0) {
        response.status = ORVIX_SIM_E_REFUSED;
        return;
    }
    if (f.progress_255_at != 0 && s.queries == f.progress_255_at) {
        put_answer32(response, ORVIX_SIM_PROGRESS_VALUE, 255);
        return;
    }
    ++s.answered;
    int64_t value = std::min<int64_t>(100, s.answered * 100 / s.progress_steps);
    if (f.progress_stuck_at) {
        value = std::min<int64_t>(value, *f.progress_stuck_at);
    }
    if (value == 100 && s.answered == s.progress_steps) {
        response.status = land_image(s);
        if (response.status != ORVIX_SIM_OK) {
            s.flash_failed = true;
            return;
        }
    }
    put_answer32(response, ORVIX_SIM_PROGRESS_VALUE, static_cast<int32_t>(value));
}

// The step that completes an update: a component the scenario gives an MTD
// device gets the whole image there, and its failure is the step's.
int32_t Service::land_image(Session &s) {
    const std::string *mtd = component_mtd(scenario_, s.target);
    if (mtd == nullptr) {
        return ORVIX_SIM_OK;
    }
    if (s.uploaded != s.alloc) {
        return ORVIX_SIM_E_INCOMPLETE;  // half an image is never flashed
    }
    flash_ = flash_component(*mtd, image_path(s.id), s.uploaded, mtd_places_);
    return flash_->ok() ? ORVIX_SIM_OK : ORVIX_SIM_E_FLASH;
}

void Service::nm_oem(const Request &r, Response &response) {
    constexpr std::size_t kAt = ORVIX_SIM_NM_REQUEST;
    std::size_t n = get16(r.data, ORVIX_SIM_NM_REQUEST_LENGTH);
    if (r.length < kAt || n > kDataSize - kAt || r.length < kAt + n) {
        response.status = ORVIX_SIM_E_MALFORMED;
        return;
    }
    uint8_t command = r.data[ORVIX_SIM_NM_COMMAND];
    std::span<const uint8_t> data = r.data.subspan(kAt, n);
    static const std::vector<uint8_t> kUnknown = {0xC1};
    const std::vector<uint8_t> *answer = &kUnknown;
    for (const MeAnswer &a : scenario_.me) {
        if (a.command == command && (!a.request || std::equal(a.request->begin(), a.request->end(),
                                                              data.begin(), data.end()))) {
            answer = &a.response;
            break;
        }
    }
    constexpr std::size_t kOut = ORVIX_SIM_NM_RESPONSE;
    put16(response.data, ORVIX_SIM_NM_RESPONSE_LENGTH, static_cast<uint16_t>(answer->size()));
    std::copy(answer->begin(), answer->end(), response.data.begin() + kOut);
    response.length = static_cast<uint16_t>(kOut + answer->size());
    response.reach = std::max(response.reach, kOut + answer->size());
}

}  // namespace simd
