// Every RAID record decoder with its formatter. The first byte picks the
// record kind, the second the vendor; the rest is the record, exactly as
// long as the input (so a decoder reading past it is caught).
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "orvix_raid_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint8_t kind = data[0];
    const int32_t vendor = data[1] % 4;
    const std::vector<uint8_t> copy(data + 2, data + size);
    const std::span<const uint8_t> rec(copy);
    switch (kind % 10) {
        case 0: {
            RaidCtrlList list;
            (void)raid_decode_ctrl_list(rec, &list);
            break;
        }
        case 1: {
            RaidIdList list;
            if (raid_decode_id_list(rec, &list)) {
                (void)raid_format_count_header("Number of devices : %d\n", list.count);
                (void)raid_format_item_heading("Device %d", list.count, 10);
            }
            break;
        }
        case 2: {
            RaidControllerInfo info;
            if (raid_decode_controller_info(rec, &info)) {
                (void)raid_format_controller_info(info, vendor);
            }
            break;
        }
        case 3: {
            RaidCtrlHealth health;
            if (raid_decode_ctrl_health(rec, &health)) {
                (void)raid_format_ctrl_health(health, vendor);
            }
            break;
        }
        case 4: {
            RaidPdInfo pd;
            if (raid_decode_pd_info(rec, &pd)) {
                (void)raid_format_pd_info(pd, vendor);
            }
            break;
        }
        case 5: {
            RaidLdInfo ld;
            if (raid_decode_ld_info(rec, &ld)) {
                (void)raid_format_ld_info(ld, vendor);
            }
            break;
        }
        case 6: {
            RaidArrayInfo array;
            if (raid_decode_array_info(rec, &array)) {
                (void)raid_format_array_info(array);
            }
            break;
        }
        case 7: {
            RaidBbuInfo bbu;
            if (raid_decode_bbu_info(rec, &bbu)) {
                (void)raid_format_bbu_info(bbu);
            }
            break;
        }
        case 8: {
            RaidCtrlProperties props;
            if (raid_decode_ctrl_properties(rec, &props)) {
                (void)raid_format_ctrl_properties(props);
            }
            break;
        }
        default: {
            int32_t count = 0;
            if (rec.size() >= 4) {
                count = static_cast<int32_t>(rec[0] | (rec[1] << 8) | (rec[2] << 16) |
                                             (static_cast<uint32_t>(rec[3]) << 24));
            }
            (void)raid_format_count_header("Number of devices : %d\n", count);
            (void)raid_format_item_heading("Device %d", count, static_cast<int>(vendor * 20));
            break;
        }
    }
    return 0;
}
