// Every RAID record's decoder with both renderers. The first byte picks the
// record kind, the second the vendor; the rest is the record, exactly as
// long as the input (so a decoder reading past it is caught).
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "json_writer.h"
#include "raid_json.h"
#include "raid_records.h"
#include "raid_text.h"

using namespace orvix_app::raid;

namespace {

// Renders only what decode accepts, since a rejected record may be partly filled. Both results are
// discarded: the target looks for crashes and sanitizer reports, not wrong output.
template <typename R>
void both_ways(const RecordLayout<R> &layout, Bytes rec, Vendor vendor) {
    auto record = std::make_unique<R>();
    if (!decode(layout, rec, record.get())) {
        return;
    }
    (void)record_text(layout, *record, vendor);
    orvix_app::JsonWriter w;
    w.begin_object();
    record_json(w, layout, *record, vendor);
    w.end_object();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Both selector bytes must be present. An input of exactly two bytes goes on with an empty
    // record.
    if (size < 2) {
        return 0;
    }
    const uint8_t kind = data[0];
    // The remainder keeps the value within 0 to 3.
    const Vendor vendor{data[1] % 4};
    const std::vector<uint8_t> copy(data + 2, data + size);
    const std::span<const uint8_t> rec(copy);
    // Kind 23, for example, gives 3 and so kCtrlHealth. A new case needs a larger divisor, or it
    // is never reached.
    switch (kind % 10) {
        case 0:
            both_ways(kCtrlList, rec, vendor);
            break;
        case 1:
            both_ways(kIdList, rec, vendor);
            break;
        case 2:
            both_ways(kControllerInfo, rec, vendor);
            break;
        case 3:
            both_ways(kCtrlHealth, rec, vendor);
            break;
        case 4:
            both_ways(kPdInfo, rec, vendor);
            break;
        case 5:
            both_ways(kLdInfo, rec, vendor);
            break;
        case 6:
            both_ways(kArrayInfo, rec, vendor);
            break;
        case 7:
            both_ways(kBbuInfo, rec, vendor);
            break;
        case 8:
            both_ways(kCtrlProperties, rec, vendor);
            break;
        // Remainder 9 tests the heading helpers instead of a layout; the second byte then picks a
        // last argument of 0, 20, 40 or 60.
        default: {
            int32_t count = 0;
            if (rec.size() >= 4) {
                // Little-endian: FF FF FF FF gives -1, so negative counts are tried too. The top
                // byte is widened to unsigned before the shift to avoid signed overflow.
                count = static_cast<int32_t>(rec[0] | (rec[1] << 8) | (rec[2] << 16) |
                                             (static_cast<uint32_t>(rec[3]) << 24));
            }
            (void)count_header("Number of devices : ", count);
            (void)item_heading("Device ", count, static_cast<int>(data[1] % 4 * 20));
            break;
        }
    }
    return 0;
}
