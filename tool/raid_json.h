// The RAID records as JSON members, for --json, rendered from their
// descriptions (raid_records.h): every decoded field with its type kept,
// enumerated fields as their code and their name. The members go into an
// object the caller has opened.
#pragma once

#include "json_writer.h"
#include "raid_records.h"

namespace orvix_app::raid {

void layout_json(JsonWriter &w, const Layout &layout, const void *record, Vendor vendor);

template <typename R>
void record_json(JsonWriter &w, const RecordLayout<R> &layout, const R &record,
                 Vendor vendor = Vendor::kBroadcom) {
    layout_json(w, layout, &record, vendor);
}

}  // namespace orvix_app::raid
