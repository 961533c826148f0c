/* Simulated signal-safe file calls: open and close that ride out EINTR, so a
 * signal arriving mid-call never turns into a spurious failure. */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <platform/quarn.h>

int sigwrap_open(const char *path, int flags) {
    int fd;
    do {
        /* Callers pass no O_CREAT; a mode is given anyway so that one that
         * does never creates a file with stack garbage as its mode. */
        fd = open(path, flags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int sigwrap_close(int fd) {
    /* On Linux the descriptor is released even when close reports EINTR;
     * retrying could close a descriptor that another thread just got. */
    int rc = close(fd);
    if (rc < 0 && errno == EINTR) {
        return 0;
    }
    return rc;
}
