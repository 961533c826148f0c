/* Bare round trips over a Unix stream connection: a child echoes a short
 * answer to every request, nothing else happens on either side. The floor
 * that the 64-byte upload loop through the simulated service is compared
 * with: same kind of connection, frames of the same sizes.
 *
 *   roundtrip_time COUNT REQUEST_BYTES ANSWER_BYTES
 *
 * Prints the round trips per second. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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
    if (argc != 4) {
        fprintf(stderr, "usage: %s COUNT REQUEST_BYTES ANSWER_BYTES\n", argv[0]);
        return 2;
    }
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
        while (move_all(pair[1], buffer, request, 0) == 0 &&
               move_all(pair[1], buffer, answer, 1) == 0) {
        }
        _exit(0);
    }
    close(pair[1]);
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    for (long i = 0; i < count; ++i) {
        if (move_all(pair[0], buffer, request, 1) != 0 ||
            move_all(pair[0], buffer, answer, 0) != 0) {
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
