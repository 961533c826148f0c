// The component service call and sleep(): recorded, never waiting.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <platform/orvix.h>
#include <platform/records.h>

#include "doubles/recorder.h"

namespace {

// Far more waits than any test needs: a runaway poll loop ends the test
// program instead of hanging it.
constexpr std::size_t kSleepLimit = 10000;

}  // namespace

extern "C" int send_orvix_command(ComponentMessage *request, ComponentMessage *response,
                                  int timeout) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(request);
    // The whole fixed-size message is recorded, whatever its length field says, and before the
    // callback or the answer can change anything.
    doubles::recorder().events.push_back(
        {doubles::Event::kSend,
         std::vector<uint8_t>(bytes, bytes + COMPONENT_MESSAGE_SIZE),
         timeout,
         0,
         0,
         {}});
    // The default is used when the queue is empty and stays in place for later sends.
    doubles::SendAnswer answer = doubles::recorder().unqueued;
    if (!doubles::recorder().answers.empty()) {
        answer = std::move(doubles::recorder().answers.front());
        doubles::recorder().answers.pop_front();
    }
    const std::size_t index = doubles::recorder().sends++;
    if (doubles::recorder().after_send != nullptr) {
        // The answer has already left the queue and the response is still unwritten, so a callback
        // that queues another answer affects the next send, not this one.
        doubles::recorder().after_send(index);
    }
    if (answer.result != 0) {
        if (answer.mark_failure) {
            // Fills the response with a recognisable pattern, so a caller that reads it after a
            // failure gets 0xEE bytes instead of plausible old data.
            std::memset(response, 0xEE, COMPONENT_MESSAGE_SIZE);
        }
        return answer.result;
    }
    if (!answer.record.empty()) {
        // A longer record is cut to the message size; a shorter one leaves the rest of the
        // response as the caller had it.
        std::memcpy(response, answer.record.data(),
                    std::min<std::size_t>(answer.record.size(), COMPONENT_MESSAGE_SIZE));
    }
    return 0;
}

extern "C" unsigned int sleep(unsigned int seconds) noexcept {
    doubles::recorder().events.push_back({doubles::Event::kSleep, {}, 0, seconds, 0, {}});
    if (++doubles::recorder().sleeps > kSleepLimit) {
        std::fprintf(stderr, "sleep double: runaway loop\n");
        std::abort();
    }
    return 0;
}
