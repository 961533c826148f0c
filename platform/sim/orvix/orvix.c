/* Simulated component service client. One Unix stream connection per call to
 * $ORVIX_SOCKET (default /run/orvix-sim/orvix.sock); framing in frame.h. The
 * answer is read into a private buffer and copied out only when it arrived
 * whole and well formed, so a failure never leaves a half-written response.
 * It writes no debug output: the caller owns the log and its wording. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <platform/orvix.h>

#include "frame.h"

#define DEFAULT_SOCKET "/run/orvix-sim/orvix.sock"

static long long now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Milliseconds left before `deadline`, 0 when it has passed. */
static int left_ms(long long deadline) {
    long long left = deadline - now_ms();
    if (left <= 0) {
        return 0;
    }
    return left > 0x7fffffff ? 0x7fffffff : (int)left;
}

/* Waits until `fd` is ready for `events`; 0 when ready, -1 on time-out,
 * error or hang-up without data. */
static int wait_for(int fd, short events, long long deadline) {
    for (;;) {
        int left = left_ms(deadline);
        if (left == 0) {
            return -1;
        }
        struct pollfd p = {fd, events, 0};
        int n = poll(&p, 1, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            return -1;
        }
        if (p.revents & events) {
            return 0;
        }
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            return -1;
        }
    }
}

static int connect_to(const char *path, long long deadline) {
    struct sockaddr_un addr;
    size_t len = strlen(path);
    if (len == 0 || len >= sizeof addr.sun_path) {
        return -1;
    }
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path, len + 1);

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    /* A blocking connect to a Unix socket waits for room in the listener's
     * backlog for at most SO_SNDTIMEO. */
    int left = left_ms(deadline);
    struct timeval tv = {left / 1000, (left % 1000) * 1000};
    if (left == 0 || setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        close(fd);
        return -1;
    }
    int rc;
    do {
        rc = connect(fd, (const struct sockaddr *)&addr, sizeof addr);
    } while (rc != 0 && errno == EINTR && left_ms(deadline) > 0);
    if (rc != 0 && errno != EISCONN) {
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static int send_all(int fd, const uint8_t *bytes, size_t size, long long deadline) {
    while (size > 0) {
        ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline) == 0) {
                continue;
            }
            return -1;
        }
        bytes += n;
        size -= (size_t)n;
    }
    return 0;
}

/* Reads exactly `size` bytes; an early end of stream is a failure. */
static int recv_all(int fd, uint8_t *bytes, size_t size, long long deadline) {
    while (size > 0) {
        ssize_t n = recv(fd, bytes, size, 0);
        if (n == 0) {
            return -1;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLIN, deadline) == 0) {
                continue;
            }
            return -1;
        }
        bytes += n;
        size -= (size_t)n;
    }
    return 0;
}

static int exchange(int fd, const uint8_t *request, uint8_t *frame, uint8_t *answer,
                    long long deadline) {
    size_t size = orvix_frame_encode(request, frame);
    if (send_all(fd, frame, size, deadline) != 0) {
        return -1;
    }
    uint8_t header[ORVIX_FRAME_HEADER_SIZE];
    if (recv_all(fd, header, sizeof header, deadline) != 0) {
        return -1;
    }
    size_t body = orvix_frame_check_header(header);
    if (body == 0) {
        return -1;
    }
    memset(answer, 0, ORVIX_FRAME_RECORD_SIZE);
    if (recv_all(fd, answer, body, deadline) != 0) {
        return -1;
    }
    /* An answer always echoes the request's command and target. */
    if (memcmp(answer, request, 3) != 0) {
        return -1;
    }
    return 0;
}

int send_orvix_command(ComponentMessage *request, ComponentMessage *response, int timeout) {
    if (request == NULL || response == NULL) {
        return -1;
    }
    /* The wait limit is in seconds and covers the whole exchange; a limit
     * of 0 or less leaves no time at all. */
    long long deadline = now_ms() + (timeout > 0 ? (long long)timeout * 1000 : 0);
    const char *path = getenv("ORVIX_SOCKET");
    if (path == NULL || *path == '\0') {
        path = DEFAULT_SOCKET;
    }
    int fd = connect_to(path, deadline);
    if (fd < 0) {
        return -1;
    }
    /* One buffer for the outgoing frame and one for the answer; never on the
     * stack (128 KiB) and never shared between threads. */
    uint8_t *buffer = malloc(ORVIX_FRAME_MAX + ORVIX_FRAME_RECORD_SIZE);
    int rc = -1;
    if (buffer != NULL) {
        uint8_t *answer = buffer + ORVIX_FRAME_MAX;
        rc = exchange(fd, (const uint8_t *)request, buffer, answer, deadline);
        if (rc == 0) {
            memcpy(response, answer, ORVIX_FRAME_RECORD_SIZE);
        }
    }
    close(fd);
    free(buffer);
    return rc;
}
