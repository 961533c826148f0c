// The update side's view of the shared platform doubles (tests/lib): the
// answers of the Speci_Comp_ calls and SendNMOEMCommand come from queues that
// each test fills, and what they were handed is kept here. Every call is
// recorded in one order with the sends, waits and debug lines.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace fake {

struct SendAnswer {
    int rc = 0;
    int32_t status = 0;
    std::vector<uint8_t> payload;  // response payload bytes from 0
};

struct ProgressAnswer {
    int32_t status = 0;
    int32_t value = 100;
};

struct UploadCall {
    int32_t firmware_id;
    uint8_t type;
    int32_t length;
    std::vector<uint8_t> bytes;
    int32_t group;
};

struct NmAnswer {
    int rc = 0;
    std::vector<uint8_t> bytes;  // written into the response buffer
    uint16_t length = 0;         // reported length (may differ from bytes.size())
};

struct Platform {
    std::vector<UploadCall> uploads;
    std::vector<std::vector<int32_t>> helper_args;  // prepare/start/progress

    std::deque<int32_t> prepare_status;   // default 0
    std::deque<int32_t> upload_status;    // default 0
    std::deque<int32_t> start_status;     // default 0
    std::deque<ProgressAnswer> progress;  // default {0, 100}
    // Called after each upload (e.g. to shrink the image mid-way).
    void (*after_upload)(std::size_t index) = nullptr;

    uint8_t nm_command = 0;
    std::vector<uint8_t> nm_request;
    NmAnswer nm_answer;
};

// Cleared by reset(), with the shared doubles; every test starts with it.
// An unqueued send answers rc 0, status 0 and zeros.
extern Platform platform;
void reset();

// Queues the answer of the next send.
void answer_send(const SendAnswer &answer);
// Called after each send (e.g. to shrink the image mid-way).
void after_send(void (*hook)(std::size_t index));

// What happened, in order: "send", "prepare", "upload", "start",
// "progress", "sleep 3", "nm", and "log <130>text" for debug lines.
std::vector<std::string> calls();
std::vector<std::vector<uint8_t>> requests();  // each 65548 bytes
std::vector<int> timeouts();
std::vector<std::string> logs();  // "<130>text"
// Calls of one kind, e.g. count("upload").
std::size_t count(const std::string &kind);

}  // namespace fake
