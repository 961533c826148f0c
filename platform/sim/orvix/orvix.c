/* Simulated component service client. Unix stream connection to
 * $ORVIX_SOCKET (default /run/orvix-sim/orvix.sock); framing in frame.h. The
 * process keeps one connection and reuses it across calls, since connecting
 * costs more than an exchange; a connection the service has closed while idle
 * is replaced once, and one that failed an exchange is never reused (a late
 * answer must not be read as the next one). The socket blocks, with most of
 * the wait limit as its send and receive time-outs: an exchange is a probe
 * of the kept connection that never waits, one send and normally one
 * receive, and no poll; only a wait those time-outs end is finished with
 * poll on the time left. The answer is read into a private
 * buffer and copied out only when it arrived whole and well formed, so a
 * failure never leaves a half-written response. Its only output is a note on
 * standard error, each kind once per process, when the service cannot be
 * reached, answers with something that is no frame of it, or gives no answer
 * within the limit; the caller owns the log and its wording. */
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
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

/* The kernel ends a socket time-out late, the later the longer it is (its
 * timer wheel rounds a long one up by as much as an eighth, plus a tick),
 * while poll ends on time. A socket time-out is therefore set short enough
 * that even late it ends before the deadline, and the time after it is
 * left to poll. 0 when too little time is left for one. */
#define LATE_MARGIN_MS 40
static int early_timeout_ms(int left) {
    int timeout = left - left / 4 - LATE_MARGIN_MS;
    return timeout > 0 ? timeout : 0;
}

/* Connects to `path`; -1 with errno set when it cannot. */
static int connect_to(const char *path, long long deadline) {
    struct sockaddr_un addr;
    size_t len = strlen(path);
    if (len == 0 || len >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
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
     * backlog for at most SO_SNDTIMEO, then fails with EAGAIN; poll cannot
     * wait for that room, so the wait goes on in ever shorter time-outs. */
    int rc = -1;
    int timeout = early_timeout_ms(left_ms(deadline));
    if (timeout == 0) {
        close(fd);
        errno = ETIMEDOUT;
        return -1;
    }
    do {
        struct timeval tv = {timeout / 1000, (timeout % 1000) * 1000};
        if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
            close(fd);
            errno = ETIMEDOUT;
            return -1;
        }
        do {
            rc = connect(fd, (const struct sockaddr *)&addr, sizeof addr);
        } while (rc != 0 && errno == EINTR && left_ms(deadline) > 0);
        timeout = early_timeout_ms(left_ms(deadline));
    } while (rc != 0 && errno == EAGAIN && timeout > 0);
    if (rc != 0 && errno != EISCONN) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

/* A socket, the time-out both its directions were last given, in
 * milliseconds (0: unknown), and whether the exchange under way is in its
 * last stretch, where poll waits instead. */
struct link {
    int fd;
    int armed_ms;
    int finishing;
};

/* Makes the next send or receive on `l` end by `deadline`; its flags, or -1
 * when no time is left. Before the last stretch the call blocks under the
 * socket's time-outs, set again only when they would end more than a few
 * milliseconds later than now wanted, so an exchange under the same limit
 * as the last costs no system call here. In the last stretch poll waits
 * until `events` or the deadline, and the call does not block. */
#define ARM_SLACK_MS 10
static int arm(struct link *l, short events, long long deadline) {
    int left = left_ms(deadline);
    if (left == 0) {
        return -1;
    }
    int timeout = early_timeout_ms(left);
    if (timeout == 0) {
        l->finishing = 1;
    }
    if (!l->finishing) {
        if (l->armed_ms > 0 && l->armed_ms <= timeout + ARM_SLACK_MS) {
            return 0;
        }
        struct timeval tv = {timeout / 1000, (timeout % 1000) * 1000};
        if (setsockopt(l->fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0 ||
            setsockopt(l->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
            l->armed_ms = 0;
            return -1;
        }
        l->armed_ms = timeout;
        return 0;
    }
    /* Interrupted or timed out, the call that follows finds nothing and the
     * caller comes back here. */
    struct pollfd p = {l->fd, events, 0};
    if (poll(&p, 1, left) < 0 && errno != EINTR) {
        return -1;
    }
    return MSG_DONTWAIT;
}

/* After a send or receive was interrupted, timed out or found nothing: true
 * when it may be tried again (arm says whether time is left). A time-out
 * moves the exchange to its last stretch. */
static int may_go_on(struct link *l, int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) {
        l->finishing = 1;
        return 1;
    }
    return error == EINTR;
}

/* Results of an exchange. */
#define EXCHANGE_OK 0
#define EXCHANGE_FAILED (-1)
#define EXCHANGE_PEER_GONE (-2) /* closed by the service, the request unread */

/* Each call below is armed anew: a time-out bounds one call, and the calls
 * after a partial send or read must not wait past the deadline. */
static int send_all(struct link *l, const uint8_t *bytes, size_t size, long long deadline) {
    while (size > 0) {
        int flags = arm(l, POLLOUT, deadline);
        if (flags < 0) {
            return EXCHANGE_FAILED;
        }
        ssize_t n = send(l->fd, bytes, size, MSG_NOSIGNAL | flags);
        if (n < 0) {
            int error = errno;
            if (may_go_on(l, error)) {
                continue;
            }
            /* The service cannot have acted on a request it did not get whole. */
            errno = error;
            return error == EPIPE || error == ECONNRESET ? EXCHANGE_PEER_GONE : EXCHANGE_FAILED;
        }
        bytes += n;
        size -= (size_t)n;
    }
    return EXCHANGE_OK;
}

/* Reads one answer frame into `frame` (ORVIX_FRAME_MAX bytes) and its body
 * size into `*body`. Each read blocks until something has arrived, and takes
 * all of it: the service sends a frame in one piece, header and body come in
 * one call. Bytes
 * past the frame were never asked for: `*extra` says so. An early end of
 * stream is a failure; a reset before the first byte says the service closed
 * the connection with the request still unread in it: it never acted on it. */
static int recv_frame(struct link *l, uint8_t *frame, size_t *body, int *extra,
                      long long deadline) {
    size_t have = 0;
    size_t wanted = ORVIX_FRAME_HEADER_SIZE;
    *body = 0;
    while (have < wanted) {
        int flags = arm(l, POLLIN, deadline);
        if (flags < 0) {
            return EXCHANGE_FAILED;
        }
        ssize_t n = recv(l->fd, frame + have, ORVIX_FRAME_MAX - have, flags);
        if (n == 0) {
            return EXCHANGE_FAILED;
        }
        if (n < 0) {
            int error = errno;
            if (may_go_on(l, error)) {
                continue;
            }
            errno = error;
            return errno == ECONNRESET && have == 0 ? EXCHANGE_PEER_GONE : EXCHANGE_FAILED;
        }
        have += (size_t)n;
        if (*body == 0 && have >= ORVIX_FRAME_HEADER_SIZE) {
            *body = orvix_frame_check_header(frame);
            if (*body == 0) {
                errno = EPROTO; /* something else answers on the socket */
                return EXCHANGE_FAILED;
            }
            wanted = ORVIX_FRAME_HEADER_SIZE + *body;
        }
    }
    *extra = have > wanted;
    return EXCHANGE_OK;
}

/* One request and its answer, both in `frame`: the answer's body lands at
 * frame + ORVIX_FRAME_HEADER_SIZE and its size in `*body`. */
static int exchange(struct link *l, const uint8_t *request, uint8_t *frame, size_t *body,
                    int *extra, long long deadline) {
    size_t size = orvix_frame_encode(request, frame);
    l->finishing = 0;
    int sent = send_all(l, frame, size, deadline);
    if (sent != 0) {
        return sent;
    }
    int got = recv_frame(l, frame, body, extra, deadline);
    if (got != 0) {
        return got;
    }
    /* An answer always echoes the request's command and target. */
    if (memcmp(frame + ORVIX_FRAME_HEADER_SIZE, request, 3) != 0) {
        return EXCHANGE_FAILED;
    }
    return EXCHANGE_OK;
}

/* The process's connection. Callers may be threads of one process: the lock
 * makes their exchanges take turns on it. */
struct connection {
    pthread_mutex_t lock;
    struct link link; /* fd -1: none */
    int forked;       /* set in a forked child: it makes its own connection */
    char path[sizeof((struct sockaddr_un *)0)->sun_path];
    uint8_t *buffer; /* outgoing frame, then the answer's; 64 KiB, never on the stack */
    int told;        /* TOLD_ bits: the notes already written */
};

#define TOLD_UNREACHABLE 1
#define TOLD_NOT_A_FRAME 2
#define TOLD_NO_ANSWER 4

static struct connection conn = {PTHREAD_MUTEX_INITIALIZER, {-1, 0, 0}, 0, "", NULL, 0};

/* Told by fork instead of asking getpid on every call. */
/* In the child only the forking thread lives on: a lock another thread held
 * at the fork would never be released, so the child starts with a fresh one. */
static void mark_forked(void) {
    pthread_mutex_init(&conn.lock, NULL);
    conn.forked = 1;
}

static pthread_once_t fork_watch = PTHREAD_ONCE_INIT;

static void watch_forks(void) { pthread_atfork(NULL, NULL, mark_forked); }

static void drop_connection(struct connection *c) {
    if (c->link.fd >= 0) {
        close(c->link.fd);
        c->link.fd = -1;
    }
}

/* True when the idle connection can no longer carry an exchange: the service
 * closed it (idle limit, restart), or bytes nobody asked for are waiting. A
 * look that never waits and takes nothing. */
static int connection_stale(int fd) {
    char byte;
    ssize_t n;
    do {
        n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

/* Writes a note once per process for each kind, in one piece so that it
 * stays one block among other output. */
static void tell(struct connection *c, int kind, const char *note, int n) {
    if ((c->told & kind) != 0 || n <= 0) {
        return;
    }
    c->told |= kind;
    size_t size = (size_t)n;
    const char *at = note;
    while (size > 0) {
        ssize_t w = write(STDERR_FILENO, at, size);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            break;
        }
        at += w;
        size -= (size_t)w;
    }
}

#define NOTE_SIZE (512 + 2 * sizeof conn.path)
#define NOTE_LENGTH(n) ((n) < (int)NOTE_SIZE ? (n) : (int)NOTE_SIZE - 1)

/* Which socket was tried, why it failed and what to do. */
static void tell_unreachable(struct connection *c, const char *path, int error) {
    char note[NOTE_SIZE];
    int n = snprintf(note, sizeof note,
                     "liborvix: cannot reach the component service at %s: %s\n"
                     "liborvix: start it with \"orvix-simd --socket %s --state DIR "
                     "--scenario FILE\", or set ORVIX_SOCKET to the socket of a running "
                     "orvix-simd\n",
                     path, strerror(error), path);
    tell(c, TOLD_UNREACHABLE, note, NOTE_LENGTH(n));
}

/* An exchange that failed with the service reached: says so when something
 * else answers on the socket or nothing answered in time. `error` is the
 * errno of the failure. */
static void tell_failed_exchange(struct connection *c, const char *path, int limit_s,
                                 long long deadline, int error) {
    char note[NOTE_SIZE];
    int n;
    if (error == EPROTO) {
        n = snprintf(note, sizeof note,
                     "liborvix: the answer is not a component service frame, from %s\n"
                     "liborvix: set ORVIX_SOCKET to the socket of a running orvix-simd\n",
                     path);
        tell(c, TOLD_NOT_A_FRAME, note, NOTE_LENGTH(n));
    } else if (limit_s > 0 && left_ms(deadline) == 0) {
        n = snprintf(note, sizeof note,
                     "liborvix: no answer within %d s from %s\n"
                     "liborvix: the service there is stopped or busy; check the orvix-simd "
                     "serving it\n",
                     limit_s, path);
        tell(c, TOLD_NO_ANSWER, note, NOTE_LENGTH(n));
    }
}

/* Makes sure `c` holds a usable connection to `path`; 0 when it does. */
static int ensure_connected(struct connection *c, const char *path, long long deadline,
                            int *reused) {
    if (c->link.fd >= 0 && (c->forked || strcmp(c->path, path) != 0)) {
        drop_connection(c);
    }
    if (c->link.fd >= 0 && connection_stale(c->link.fd)) {
        drop_connection(c);
    }
    if (c->link.fd >= 0) {
        *reused = 1;
        return 0;
    }
    *reused = 0;
    int fd = connect_to(path, deadline);
    if (fd < 0) {
        int error = errno;
        if (error != ETIMEDOUT) {
            tell_unreachable(c, path, error);
        }
        return -1;
    }
    c->link.fd = fd;
    c->link.armed_ms = 0; /* the first exchange sets both time-outs */
    pthread_once(&fork_watch, watch_forks);
    c->forked = 0;
    snprintf(c->path, sizeof c->path, "%s", path);
    return 0;
}

static int send_locked(struct connection *c, const uint8_t *request, uint8_t *response,
                       const char *path, long long deadline) {
    if (left_ms(deadline) == 0) {
        return -1; /* no time at all: nothing is sent */
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        int reused = 0;
        if (ensure_connected(c, path, deadline, &reused) != 0) {
            return -1;
        }
        if (c->buffer == NULL) {
            c->buffer = malloc(ORVIX_FRAME_MAX);
            if (c->buffer == NULL) {
                return -1;
            }
        }
        size_t body = 0;
        int extra = 0;
        int rc = exchange(&c->link, request, c->buffer, &body, &extra, deadline);
        if (rc == EXCHANGE_OK) {
            /* The sender left out trailing zero bytes. */
            memcpy(response, c->buffer + ORVIX_FRAME_HEADER_SIZE, body);
            orvix_frame_clear_tail(response, body);
            if (extra) {
                drop_connection(c); /* bytes nobody asked for: not the next answer */
            }
            return 0;
        }
        drop_connection(c);
        /* A reused connection the service closed under us is replaced once;
         * a request it may have seen is never sent twice. */
        if (rc != EXCHANGE_PEER_GONE || !reused) {
            return -1;
        }
    }
    return -1;
}

/* A library unloaded with dlclose leaves neither its connection nor its
 * buffer behind. */
__attribute__((destructor)) static void release_connection(void) {
    /* Not while another thread is in an exchange: the exit frees it all. */
    if (pthread_mutex_trylock(&conn.lock) != 0) {
        return;
    }
    drop_connection(&conn);
    free(conn.buffer);
    conn.buffer = NULL;
    pthread_mutex_unlock(&conn.lock);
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
    pthread_mutex_lock(&conn.lock);
    int rc = send_locked(&conn, (const uint8_t *)request, (uint8_t *)response, path, deadline);
    if (rc != 0) {
        tell_failed_exchange(&conn, path, timeout, deadline, errno);
    }
    pthread_mutex_unlock(&conn.lock);
    return rc;
}
