// The report text of the RAID records, byte for byte as printed, rendered
// from their descriptions (raid_records.h).
#pragma once

#include <string>

#include "raid_records.h"

namespace orvix_app::raid {

std::string layout_text(const Layout &layout, const void *record, Vendor vendor);

template <typename R>
std::string record_text(const RecordLayout<R> &layout, const R &record,
                        Vendor vendor = Vendor::kBroadcom) {
    return layout_text(layout, &record, vendor);
}

// The dashed box around a list's count line: `prefix`, the count, a line end.
std::string count_header(const char *prefix, int count);
// An item's heading: `prefix`, the id, " )", then a line of `dashes`.
std::string item_heading(const char *prefix, int id, int dashes);

}  // namespace orvix_app::raid
