/*
 * Builds each progress text as a set of ready-made strings, longest first, and lets one shared
 * chooser pick among them. The transfer text takes its percentage from transfer_percent and, once
 * time has elapsed, a rate suffix. Nothing is kept between calls, so each result depends on the
 * arguments alone.
 */
#include "progress_fit.h"

#include <cinttypes>
#include <initializer_list>

#include "text_format.h"

namespace orvix_app {
namespace {

// The forms are plain ASCII: a byte is a column.
std::string fit(std::initializer_list<std::string> forms, unsigned columns) {
    // Must come before the subtraction below: the type is unsigned, so 0 - 1 would wrap to a huge
    // width.
    if (columns == 0) {
        return *forms.begin();
    }
    const size_t room = columns - 1;
    for (const std::string &form : forms) {
        if (form.size() <= room) {
            return form;
        }
    }
    // Even the last form is too long, so it is cut: with 3 columns the room is 2 and "100%"
    // becomes "10".
    return std::string(*(forms.end() - 1), 0, room);
}

std::string rate_of(uint64_t sent, uint64_t elapsed_ms) {
    std::string out;
    // Divides by elapsed_ms, so the caller has to rule out zero, as fit_transfer does.
    const uint64_t per_second = sent * 1000 / elapsed_ms;
    if (per_second >= 1024 * 1024) {
        const uint64_t tenths = per_second * 10 / (1024 * 1024);
        appendf(out, ", %" PRIu64 ".%" PRIu64 " MiB/s", tenths / 10, tenths % 10);
    } else if (per_second >= 1024) {
        // Integer tenths avoid floating point: 1536 B/s gives 15, printed as 1.5 KiB/s.
        const uint64_t tenths = per_second * 10 / 1024;
        appendf(out, ", %" PRIu64 ".%" PRIu64 " KiB/s", tenths / 10, tenths % 10);
    } else {
        appendf(out, ", %" PRIu64 " B/s", per_second);
    }
    return out;
}

}  // namespace

uint64_t transfer_percent(uint64_t sent, uint64_t total) {
    // Rounds down, so 999 of 1000 shows 99 and 100 appears only at the end.
    return total == 0 ? 100 : (sent >= total ? 100 : sent * 100 / total);
}

std::string fit_transfer(uint64_t sent, uint64_t total, uint64_t elapsed_ms, unsigned columns) {
    const uint64_t pct = transfer_percent(sent, total);
    std::string counts;
    appendf(counts, "Sent %" PRIu64 " of %" PRIu64 " bytes (%" PRIu64 "%%)", sent, total, pct);
    // No rate before the first millisecond has passed.
    const std::string full = elapsed_ms == 0 ? counts : counts + rate_of(sent, elapsed_ms);
    std::string short_form;
    appendf(short_form, "Sent %" PRIu64 "%%", pct);
    std::string bare;
    appendf(bare, "%" PRIu64 "%%", pct);
    return fit({full, counts, short_form, bare}, columns);
}

std::string fit_percent(int32_t value, unsigned columns) {
    std::string full;
    appendf(full, "Update progress %d%%", value);
    std::string short_form;
    appendf(short_form, "Update %d%%", value);
    std::string bare;
    appendf(bare, "%d%%", value);
    return fit({full, short_form, bare}, columns);
}

std::string fit_item(const char *what, uint64_t index, uint64_t count, unsigned columns) {
    std::string of;
    appendf(of, "%" PRIu64 " of %" PRIu64, index, count);
    return fit({"Waiting for " + std::string(what) + " " + of, std::string(what) + " " + of, of},
               columns);
}

}  // namespace orvix_app
