/* Bare round trips over a Unix stream connection: a child echoes a short
 * answer to every request, nothing else happens on either side. The floor
 * that the 64-byte upload loop through the simulated service is compared
 * with: same kind of connection, frames of the same sizes.
 *
 *   roundtrip_time COUNT REQUEST_BYTES ANSWER_BYTES [shaped]
 *
 * With "shaped", both ends make the system calls the tool and the service
 * make per exchange and nothing else: the client a zero-wait poll before the
 * send (its check for a closed connection) and a poll before the read (its
 * deadline), the server a poll before the read (its loop over many clients)
 * and one write of the request into a file (the piece) before the answer.
 *
 * Prints the round trips per second. */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int shaped = 0;

static void wait_readable(int fd, int timeout) {
    struct pollfd p = {fd, POLLIN, 0};
    (void)poll(&p, 1, timeout);
}

static int move_all(int fd, unsigned char *bytes, size_t size, int sending) {
    while (size > 0) {
        ssize_t n = sending ? send(fd, bytes, size, MSG_NOSIGNAL) : recv(fd, bytes, size, 0);
        if (n <= 0) {
            return -1;
        }
        bytes += n;
        size -= (size_t)n;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 4 && !(argc == 5 && strcmp(argv[4], "shaped") == 0)) {
        fprintf(stderr, "usage: %s COUNT REQUEST_BYTES ANSWER_BYTES [shaped]\n", argv[0]);
        return 2;
    }
    shaped = argc == 5;
    long count = atol(argv[1]);
    size_t request = (size_t)atol(argv[2]), answer = (size_t)atol(argv[3]);
    static unsigned char buffer[65536];
    if (request > sizeof buffer || answer > sizeof buffer) {
        return 2;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        perror("socketpair");
        return 1;
    }
    pid_t child = fork();
    if (child == 0) {
        close(pair[0]);
        FILE *piece = shaped ? tmpfile() : NULL;
        for (long i = 0;; ++i) {
            if (shaped) {
                wait_readable(pair[1], -1);
            }
            if (move_all(pair[1], buffer, request, 0) != 0) {
                break;
            }
            if (piece != NULL && pwrite(fileno(piece), buffer, 64, (off_t)(i % 16384) * 64) != 64) {
                break;
            }
            if (move_all(pair[1], buffer, answer, 1) != 0) {
                break;
            }
        }
        _exit(0);
    }
    close(pair[1]);
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    for (long i = 0; i < count; ++i) {
        if (shaped) {
            wait_readable(pair[0], 0);
        }
        if (move_all(pair[0], buffer, request, 1) != 0) {
            fprintf(stderr, "round trip %ld failed\n", i);
            return 1;
        }
        if (shaped) {
            wait_readable(pair[0], 60000);
        }
        if (move_all(pair[0], buffer, answer, 0) != 0) {
            fprintf(stderr, "round trip %ld failed\n", i);
            return 1;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &b);
    close(pair[0]);
    waitpid(child, NULL, 0);
    double seconds = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9;
    printf("%.1f\n", (double)count / seconds);
    return 0;
}
