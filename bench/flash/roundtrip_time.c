/* Bare round trips over a Unix stream connection: a child echoes a short
 * answer to every request, nothing else happens on either side. The floor
 * that the one-shot flash and the 64-byte upload loop through the simulated
 * service are compared with: same kind of connection, frames of the same
 * sizes.
 *
 *   roundtrip_time COUNT REQUEST_BYTES ANSWER_BYTES [CLIENT_CALLS [SERVER_CALLS [PIECE]]]
 *
 * The optional lists (comma-separated, "-" for none) add the work the tool
 * and the service cannot leave out, and nothing else, to measure what it
 * alone costs: on the client before its send, "poll" (a poll that does not
 * wait), "peek" (a receive that neither waits nor takes anything), "lseek"
 * (of a file, to where it is), "read" (the next PIECE
 * bytes of an image file made beforehand) and "record" (what a client of
 * the component service's 65548-byte records cannot leave out when it knows
 * nothing of its caller's: the request's zero tail looked for before the
 * send, the response's made zero after the receive); on the server "poll" (a poll that
 * waits for the request) before its read and "pwrite" (PIECE bytes into a
 * new image file) after it; the server removes its file before the clock
 * stops, as the service removes its copy when update mode ends, and so does
 * the client with "unlink", as the tool removes the image after a flash.
 * PIECE defaults to 64.
 *
 * Prints the round trips per second. */
#define _GNU_SOURCE
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "frame.h"

enum {
    CALL_POLL = 1,
    CALL_LSEEK = 2,
    CALL_PWRITE = 4,
    CALL_READ = 8,
    CALL_UNLINK = 16,
    CALL_PEEK = 32,
    CALL_RECORD = 64,
};

static int calls_of(const char *list) {
    int calls = 0;
    char copy[128];
    snprintf(copy, sizeof copy, "%s", list);
    for (char *save = NULL, *name = strtok_r(copy, ",", &save); name != NULL;
         name = strtok_r(NULL, ",", &save)) {
        if (strcmp(name, "poll") == 0) {
            calls |= CALL_POLL;
        } else if (strcmp(name, "lseek") == 0) {
            calls |= CALL_LSEEK;
        } else if (strcmp(name, "pwrite") == 0) {
            calls |= CALL_PWRITE;
        } else if (strcmp(name, "read") == 0) {
            calls |= CALL_READ;
        } else if (strcmp(name, "peek") == 0) {
            calls |= CALL_PEEK;
        } else if (strcmp(name, "record") == 0) {
            calls |= CALL_RECORD;
        } else if (strcmp(name, "unlink") == 0) {
            calls |= CALL_UNLINK;
        } else if (strcmp(name, "-") != 0) {
            fprintf(stderr, "unknown call %s\n", name);
            exit(2);
        }
    }
    return calls;
}

static void wait_readable(int fd, int timeout) {
    struct pollfd p = {fd, POLLIN, 0};
    (void)poll(&p, 1, timeout);
}

/* A new file in the temporary directory, open for reading and writing. */
static int new_file(char *path, size_t size) {
    const char *dir = getenv("TMPDIR");
    snprintf(path, size, "%s/roundtrip-XXXXXX", dir != NULL && *dir != '\0' ? dir : "/tmp");
    return mkstemp(path);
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
    if (argc < 4 || argc > 7) {
        fprintf(stderr,
                "usage: %s COUNT REQUEST_BYTES ANSWER_BYTES [CLIENT_CALLS [SERVER_CALLS "
                "[PIECE]]]\n",
                argv[0]);
        return 2;
    }
    long count = atol(argv[1]);
    size_t request = (size_t)atol(argv[2]), answer = (size_t)atol(argv[3]);
    int client_calls = argc > 4 ? calls_of(argv[4]) : 0;
    int server_calls = argc > 5 ? calls_of(argv[5]) : 0;
    size_t piece = argc > 6 ? (size_t)atol(argv[6]) : 64;
    static unsigned char buffer[65536];
    static uint8_t request_record[ORVIX_FRAME_RECORD_SIZE];
    static uint8_t response_record[ORVIX_FRAME_RECORD_SIZE];
    if (request > sizeof buffer || answer > sizeof buffer || piece > sizeof buffer ||
        ((client_calls & CALL_RECORD) &&
         (piece == 0 || piece > ORVIX_FRAME_RECORD_SIZE - ORVIX_FRAME_RECORD_HEADER ||
          answer < ORVIX_FRAME_RECORD_HEADER))) {
        return 2;
    }
    /* The image the client reads from, written before the clock starts. */
    char image_path[4096] = "";
    int image = -1;
    if (client_calls & (CALL_LSEEK | CALL_READ)) {
        image = new_file(image_path, sizeof image_path);
        if (image < 0) {
            perror("image");
            return 1;
        }
        memset(buffer, 0x5a, piece);
        for (long i = 0; (client_calls & CALL_READ) && i < count; ++i) {
            if (write(image, buffer, piece) != (ssize_t)piece) {
                perror("image");
                return 1;
            }
        }
        (void)lseek(image, 0, SEEK_SET);
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        perror("socketpair");
        return 1;
    }
    pid_t child = fork();
    if (child == 0) {
        close(pair[0]);
        char copy_path[4096] = "";
        int copy = server_calls & CALL_PWRITE ? new_file(copy_path, sizeof copy_path) : -1;
        for (long i = 0;; ++i) {
            if (server_calls & CALL_POLL) {
                wait_readable(pair[1], -1);
            }
            if (move_all(pair[1], buffer, request, 0) != 0) {
                break;
            }
            if (copy >= 0 &&
                pwrite(copy, buffer, piece, (off_t)i * (off_t)piece) != (ssize_t)piece) {
                break;
            }
            if (move_all(pair[1], buffer, answer, 1) != 0) {
                break;
            }
        }
        if (copy >= 0) {
            close(copy);
            unlink(copy_path);
        }
        _exit(0);
    }
    close(pair[1]);
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    for (long i = 0; i < count; ++i) {
        if (client_calls & CALL_POLL) {
            wait_readable(pair[0], 0);
        }
        if (client_calls & CALL_PEEK) {
            char byte;
            (void)recv(pair[0], &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        }
        if (client_calls & CALL_LSEEK) {
            (void)lseek(image, 0, SEEK_CUR);
        }
        if ((client_calls & CALL_READ) && read(image, buffer, piece) != (ssize_t)piece) {
            fprintf(stderr, "image read %ld failed\n", i);
            return 1;
        }
        if (client_calls & CALL_RECORD) {
            /* The piece goes into the request record, whose tail is zero. */
            memcpy(request_record + ORVIX_FRAME_RECORD_HEADER, buffer, piece);
            request_record[ORVIX_FRAME_RECORD_HEADER + piece - 1] = 1;
            if (orvix_frame_body_size(request_record) != ORVIX_FRAME_RECORD_HEADER + piece) {
                return 1;
            }
        }
        if (move_all(pair[0], buffer, request, 1) != 0) {
            fprintf(stderr, "round trip %ld failed\n", i);
            return 1;
        }
        if (move_all(pair[0], buffer, answer, 0) != 0) {
            fprintf(stderr, "round trip %ld failed\n", i);
            return 1;
        }
        if (client_calls & CALL_RECORD) {
            memcpy(response_record, buffer, ORVIX_FRAME_RECORD_HEADER);
            orvix_frame_clear_tail(response_record, ORVIX_FRAME_RECORD_HEADER);
            __asm__ volatile("" : : "r"(response_record) : "memory");
        }
    }
    close(pair[0]);
    if (image >= 0) {
        close(image);
        if (client_calls & CALL_UNLINK) {
            unlink(image_path);
        }
    }
    waitpid(child, NULL, 0);
    clock_gettime(CLOCK_MONOTONIC, &b);
    if (image >= 0 && !(client_calls & CALL_UNLINK)) {
        unlink(image_path);
    }
    double seconds = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9;
    printf("%.1f\n", (double)count / seconds);
    return 0;
}
