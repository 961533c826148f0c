// The texts of the progress line, fitted to the terminal's width. Each line
// has forms from the fullest to the shortest; the fullest that fits is
// drawn, so a narrow terminal loses the rate first, then the byte counts,
// and keeps the percentage. Pure: the width is passed in.
#pragma once

#include <cstdint>
#include <string>

namespace orvix_app {

// The width of the terminal in columns; 0 when unknown, and then every line
// keeps its full form. A line takes at most columns - 1: a character in the
// last column leaves the cursor at the margin, where the erase that follows
// would take it away again (or the next one wraps).
std::string fit_transfer(uint64_t sent, uint64_t total, uint64_t elapsed_ms, unsigned columns);
std::string fit_percent(int32_t value, unsigned columns);
std::string fit_item(const char *what, uint64_t index, uint64_t count, unsigned columns);

// The percentage of a transfer: 100 when done or when there is nothing to
// send.
uint64_t transfer_percent(uint64_t sent, uint64_t total);

}  // namespace orvix_app
