/* What the LD_PRELOAD hooks share: their log file (ORVIX_RECORD_LOG), one
 * append per line, and the sleep limit (ORVIX_RECORD_MAX_SLEEPS, default
 * 1000), so a poll loop that never ends cannot hang a test. */
#ifndef ORVIX_TEST_RECORD_LOG_H
#define ORVIX_TEST_RECORD_LOG_H

#include <stddef.h>

/* Appends `size` bytes of `text` to the log in one write; no log, nothing. */
void record_log_append(const char *text, size_t size);
/* Counts one sleep; true once the count passes the limit (the caller notes
 * it and ends the program with status 97). */
int record_sleep_past_limit(void);

#endif
