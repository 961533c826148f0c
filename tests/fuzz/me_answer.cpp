// The ME answer formatter: the first two bytes are the answer length the
// library reported, the rest fills the tool's answer buffer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "json_writer.h"
#include "orvix_app.h"
#include "update_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const uint16_t length = static_cast<uint16_t>(data[0] | (data[1] << 8));
    std::vector<uint8_t> buffer(orvix_app::update::kNmBufferSize, 0);
    std::memcpy(buffer.data(), data + 2, std::min(size - 2, buffer.size()));
    const auto answer = orvix_app::update::decode_nm_answer(buffer.data(), length);
    (void)orvix_app::update::format_nm_answer(answer);
    orvix_app::JsonWriter json;
    orvix_app::update::nm_answer_members(answer, json);
    return 0;
}
