/* Signal-safe file calls (libquarn). */
#ifndef PLATFORM_QUARN_H
#define PLATFORM_QUARN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opens and closes file descriptors; a negative descriptor means the open failed. */
int sigwrap_open(const char *path, int flags);
int sigwrap_close(int fd);

#ifdef __cplusplus
}
#endif

#endif
