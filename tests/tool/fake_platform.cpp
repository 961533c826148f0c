#include "fake_platform.h"

#include <algorithm>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <platform/nmoem.h>
#include <platform/orvix.h>
#include <platform/orvix_helper.h>
#include <platform/trova.h>

#include "doubles/recorder.h"

namespace fake {

Platform platform;

namespace {

std::vector<uint8_t> result_record(int32_t status, const std::vector<uint8_t> &payload = {}) {
    std::vector<uint8_t> bytes(COMPONENT_MESSAGE_SIZE, 0);
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<uint8_t>((static_cast<uint32_t>(status) >> (8 * i)) & 0xFF);
    }
    std::copy(payload.begin(), payload.end(), bytes.begin() + COMPONENT_MESSAGE_HEADER_SIZE);
    return bytes;
}

}  // namespace

void reset() {
    platform = Platform{};
    doubles::reset();
    doubles::recorder().unqueued = {0, result_record(0), true};
}

void answer_send(const SendAnswer &answer) {
    // A failed call leaves the response alone; mark it to catch readers.
    doubles::recorder().answers.push_back(
        {answer.rc, result_record(answer.status, answer.payload), true});
}

void after_send(void (*hook)(std::size_t index)) { doubles::recorder().after_send = hook; }

std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const doubles::Event &e : doubles::recorder().events) {
        switch (e.kind) {
            case doubles::Event::kSend:
                out.push_back("send");
                break;
            case doubles::Event::kSleep:
                out.push_back("sleep " + std::to_string(e.seconds));
                break;
            case doubles::Event::kLog:
            case doubles::Event::kTrace:
                out.push_back("log <" + std::to_string(e.level) + ">" + e.text);
                break;
            case doubles::Event::kCall:
                out.push_back(e.text);
                break;
        }
    }
    return out;
}

std::vector<std::vector<uint8_t>> requests() {
    std::vector<std::vector<uint8_t>> out;
    for (const doubles::Event &e : doubles::events_of(doubles::Event::kSend)) {
        out.push_back(e.request);
    }
    return out;
}

std::vector<int> timeouts() {
    std::vector<int> out;
    for (const doubles::Event &e : doubles::events_of(doubles::Event::kSend)) {
        out.push_back(e.timeout);
    }
    return out;
}

std::vector<std::string> logs() { return doubles::log_lines(); }

std::size_t count(const std::string &kind) {
    const std::vector<std::string> all = calls();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), kind));
}

namespace {

template <typename T>
T take(std::deque<T> &queue, T fallback) {
    if (queue.empty()) {
        return fallback;
    }
    T value = queue.front();
    queue.pop_front();
    return value;
}

void fill_result(ComponentMessage *result, int32_t status) {
    const std::vector<uint8_t> bytes = result_record(status);
    std::memcpy(result, bytes.data(), bytes.size());
}

}  // namespace

}  // namespace fake

using fake::platform;

extern "C" int Speci_Comp_Prepare_FW_Update(ComponentMessage *result, int32_t firmware_id,
                                            uint8_t type, int32_t controller_id, int32_t alloc_size,
                                            int32_t group) {
    doubles::record_call("prepare");
    platform.helper_args.push_back({firmware_id, type, controller_id, alloc_size, group});
    fake::fill_result(result, fake::take(platform.prepare_status, 0));
    return 0;
}

extern "C" int Speci_Comp_Upload_FW_Image(ComponentMessage *result, int32_t firmware_id,
                                          uint8_t type, int32_t length, uint8_t *piece,
                                          int32_t group) {
    doubles::record_call("upload");
    platform.uploads.push_back(
        {firmware_id, type, length, std::vector<uint8_t>(piece, piece + length), group});
    fake::fill_result(result, fake::take(platform.upload_status, 0));
    if (platform.after_upload != nullptr) {
        platform.after_upload(platform.uploads.size() - 1);
    }
    return 0;
}

extern "C" int Speci_Comp_Start_FW_Update(ComponentMessage *result, int32_t firmware_id,
                                          uint8_t type, int32_t controller_id, int32_t group) {
    doubles::record_call("start");
    platform.helper_args.push_back({firmware_id, type, controller_id, group});
    fake::fill_result(result, fake::take(platform.start_status, 0));
    return 0;
}

extern "C" int Speci_Comp_Get_Update_Progress(ComponentMessage *result, int32_t firmware_id,
                                              uint8_t type, int32_t query, int32_t *progress,
                                              int32_t group) {
    doubles::record_call("progress");
    platform.helper_args.push_back({firmware_id, type, query, group});
    fake::ProgressAnswer answer = fake::take(platform.progress, fake::ProgressAnswer{});
    fake::fill_result(result, answer.status);
    *progress = answer.value;
    return 0;
}

extern "C" int SendNMOEMCommand(uint8_t command, uint8_t *request, uint16_t request_length,
                                uint8_t *response, uint16_t *response_length) {
    doubles::record_call("nm");
    platform.nm_command = command;
    platform.nm_request.assign(request, request + request_length);  // length 0: empty
    if (platform.nm_answer.rc != 0) {
        return platform.nm_answer.rc;
    }
    if (!platform.nm_answer.bytes.empty()) {
        std::memcpy(response, platform.nm_answer.bytes.data(), platform.nm_answer.bytes.size());
    }
    *response_length = platform.nm_answer.length;
    return 0;
}
