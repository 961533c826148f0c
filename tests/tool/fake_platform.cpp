/*
 * Scripts the platform calls for tests and turns what was recorded into plain vectors to assert
 * on. State is split in two: send answers and the event list live in the doubles recorder, while
 * the answers for helper and ME calls, and the arguments those calls received, live in the global
 * `platform`. reset() clears both and installs `answer` as the recorder's callback, so it has to
 * run before a test queues anything. The readers below only look at recorded events and can be
 * called repeatedly.
 */
#include "fake_platform.h"

#include <algorithm>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <platform/records.h>

#include "doubles/recorder.h"

namespace fake {

Platform platform;

namespace {

// Builds a full-size record of zeros with the status little-endian in bytes 4 to 7 and the payload
// right after the header. A status of -2 becomes fe ff ff ff; the cast to unsigned keeps the
// shifts free of sign bits. The payload must fit in the space behind the header.
std::vector<uint8_t> result_record(int32_t status, const std::vector<uint8_t> &payload = {}) {
    std::vector<uint8_t> bytes(COMPONENT_MESSAGE_SIZE, 0);
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<uint8_t>((static_cast<uint32_t>(status) >> (8 * i)) & 0xFF);
    }
    std::copy(payload.begin(), payload.end(), bytes.begin() + COMPONENT_MESSAGE_HEADER_SIZE);
    return bytes;
}

// Declared early because reset() installs it, while its definition needs take() further down. Both
// unnamed blocks are the same namespace, so this is one function.
int answer(const DoubleCall *call, DoubleAnswer *out);

}  // namespace

void reset() {
    platform = Platform{};
    doubles::reset();
    // These settings follow doubles::reset() so that they land on the fresh recorder. The unqueued
    // answer is a success: rc 0 and an all-zero record.
    doubles::recorder().unqueued = {0, result_record(0), true};
    doubles::recorder().answer = answer;
}

void answer_send(const SendAnswer &answer) {
    // A failed call leaves the response alone; mark it to catch readers.
    doubles::recorder().answers.push_back(
        {answer.rc, result_record(answer.status, answer.payload), true});
}

// The parameter is a plain function pointer, so a lambda with captures does not convert to it; a
// hook reaches its state through globals such as `platform`.
void after_send(void (*hook)(std::size_t index)) { doubles::recorder().after_send = hook; }

// Keeps the order in which events were recorded, so a test can check how sends, sleeps and logs
// interleave. A sleep of 5 seconds reads "sleep 5" and a level 3 message "log <3>text"; log and
// trace events look alike here. Sends show no content; requests() and timeouts() give that, with
// matching indexes.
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

// Compares whole entries, not prefixes: "send" counts every send, but "sleep" alone matches
// nothing and has to be given with its seconds.
std::size_t count(const std::string &kind) {
    const std::vector<std::string> all = calls();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), kind));
}

namespace {

// The value is copied out before pop_front destroys it. A queue holding 5 and 7 gives 5, then 7,
// then the fallback on each later call, so a test scripts only the answers it cares about.
template <typename T>
T take(std::deque<T> &queue, T fallback) {
    if (queue.empty()) {
        return fallback;
    }
    T value = queue.front();
    queue.pop_front();
    return value;
}

// The helper and ME calls answer from the queues of `platform`, which
// also keeps what they were handed.
int answer(const DoubleCall *call, DoubleAnswer *out) {
    // The meaning of each argument position depends on the call's kind. Returning 1 says the call
    // was answered here; an unlisted kind returns 0 with `out` untouched.
    const int32_t *a = call->args;
    switch (call->kind) {
        case DOUBLE_PREPARE:
            // Prepare, start and progress calls share this list in call order; prepare adds five
            // values, the other two four.
            platform.helper_args.push_back({a[0], a[1], a[2], a[3], a[4]});
            out->status = take(platform.prepare_status, 0);
            return 1;
        case DOUBLE_UPLOAD:
            // The length argument a[2] is kept beside the bytes really received, which are counted
            // by call->size, so a test can compare the two.
            platform.uploads.push_back({a[0], static_cast<uint8_t>(a[1]), a[2],
                                        std::vector<uint8_t>(call->bytes, call->bytes + call->size),
                                        a[3]});
            out->status = take(platform.upload_status, 0);
            // The upload is already stored and its status taken, so a status the hook queues
            // applies to the next upload. The index counts from 0.
            if (platform.after_upload != nullptr) {
                platform.after_upload(platform.uploads.size() - 1);
            }
            return 1;
        case DOUBLE_START:
            platform.helper_args.push_back({a[0], a[1], a[2], a[3]});
            out->status = take(platform.start_status, 0);
            return 1;
        case DOUBLE_PROGRESS: {
            platform.helper_args.push_back({a[0], a[1], a[2], a[3]});
            const ProgressAnswer p = take(platform.progress, ProgressAnswer{});
            out->status = p.status;
            out->value = p.value;
            return 1;
        }
        case DOUBLE_NM:
            // There is no queue here: each ME call gets the same nm_answer, and only the latest
            // command and request are kept.
            platform.nm_command = static_cast<uint8_t>(a[0]);
            platform.nm_request.assign(call->bytes, call->bytes + call->size);
            out->rc = platform.nm_answer.rc;
            // Points into `platform` without copying, so nm_answer.bytes must stay unchanged while
            // the answer is in use. The reported length is set apart from data_size and may differ
            // from it.
            out->data = platform.nm_answer.bytes.data();
            out->data_size = platform.nm_answer.bytes.size();
            out->has_length = 1;
            out->length = platform.nm_answer.length;
            return 1;
        default:
            return 0;
    }
}

}  // namespace

}  // namespace fake
