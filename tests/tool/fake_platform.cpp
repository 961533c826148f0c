#include "fake_platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <platform/nmoem.h>
#include <platform/orvix.h>
#include <platform/orvix_helper.h>
#include <platform/trova.h>

namespace fake {

Platform platform;

void reset() { platform = Platform{}; }

std::size_t count(const std::string &kind) {
    std::size_t n = 0;
    for (const std::string &call : platform.calls) {
        n += call == kind ? 1 : 0;
    }
    return n;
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
    std::memset(result, 0, sizeof *result);
    uint8_t *bytes = reinterpret_cast<uint8_t *>(result);
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<uint8_t>((static_cast<uint32_t>(status) >> (8 * i)) & 0xFF);
    }
}

void log_line(int level, const char *format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = "<" + std::to_string(level) + ">" + text;
    platform.logs.push_back(line);
    platform.calls.push_back("log " + line);
}

}  // namespace

}  // namespace fake

using fake::platform;

extern "C" int send_orvix_command(ComponentMessage *request, ComponentMessage *response,
                                  int timeout) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(request);
    platform.calls.push_back("send");
    platform.requests.emplace_back(bytes, bytes + sizeof *request);
    platform.timeouts.push_back(timeout);
    fake::SendAnswer answer = fake::take(platform.send_answers, fake::SendAnswer{});
    if (platform.after_send != nullptr) {
        platform.after_send(platform.requests.size() - 1);
    }
    if (answer.rc != 0) {
        // A failed call leaves the response alone; mark it to catch readers.
        std::memset(response, 0xEE, sizeof *response);
        return answer.rc;
    }
    fake::fill_result(response, answer.status);
    if (!answer.payload.empty()) {
        std::memcpy(response->data, answer.payload.data(), answer.payload.size());
    }
    return 0;
}

extern "C" int Speci_Comp_Prepare_FW_Update(ComponentMessage *result, int32_t firmware_id,
                                            uint8_t type, int32_t controller_id, int32_t alloc_size,
                                            int32_t group) {
    platform.calls.push_back("prepare");
    platform.helper_args.push_back({firmware_id, type, controller_id, alloc_size, group});
    fake::fill_result(result, fake::take(platform.prepare_status, 0));
    return 0;
}

extern "C" int Speci_Comp_Upload_FW_Image(ComponentMessage *result, int32_t firmware_id,
                                          uint8_t type, int32_t length, uint8_t *piece,
                                          int32_t group) {
    platform.calls.push_back("upload");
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
    platform.calls.push_back("start");
    platform.helper_args.push_back({firmware_id, type, controller_id, group});
    fake::fill_result(result, fake::take(platform.start_status, 0));
    return 0;
}

extern "C" int Speci_Comp_Get_Update_Progress(ComponentMessage *result, int32_t firmware_id,
                                              uint8_t type, int32_t query, int32_t *progress,
                                              int32_t group) {
    platform.calls.push_back("progress");
    platform.helper_args.push_back({firmware_id, type, query, group});
    fake::ProgressAnswer answer = fake::take(platform.progress, fake::ProgressAnswer{});
    fake::fill_result(result, answer.status);
    *progress = answer.value;
    return 0;
}

extern "C" int SendNMOEMCommand(uint8_t command, uint8_t *request, uint16_t request_length,
                                uint8_t *response, uint16_t *response_length) {
    platform.calls.push_back("nm");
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

extern "C" void IDBG_LINUXAPP_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    fake::log_line(level, format, args);
    va_end(args);
}

extern "C" void IDBG_LINUXAPP_Runtime_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    fake::log_line(level, format, args);
    va_end(args);
}

// Never waits; a runaway poll loop ends the test program instead of hanging.
extern "C" unsigned int sleep(unsigned int seconds) noexcept {
    platform.calls.push_back("sleep " + std::to_string(seconds));
    platform.sleeps.push_back(seconds);
    if (platform.sleeps.size() > 10000) {
        std::fprintf(stderr, "fake sleep: runaway loop\n");
        std::abort();
    }
    return 0;
}
