/* Prints the current BIOS POST codes of one snoop channel, oldest first,
 * sixteen to a line in hex.
 *
 *   kiwal-postcodes CHANNEL
 *
 * Exit status: 0 when the codes were read (none is not an error), 1 when
 * the device could not be read, 2 for a bad command line. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <kiwal.h>

static int parse_channel(const char *text, int *channel) {
    char *end = NULL;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < 0 || value > INT_MAX) {
        return -1;
    }
    *channel = (int)value;
    return 0;
}

int main(int argc, char **argv) {
    int channel = 0;
    if (argc != 2 || parse_channel(argv[1], &channel) != 0) {
        fprintf(stderr, "usage: %s CHANNEL\n", argc > 0 ? argv[0] : "kiwal-postcodes");
        return 2;
    }
    /* The driver keeps at most 1024 codes. */
    unsigned char codes[1024];
    int count = ReadCurrentBiosCodeByCh(codes, (int)sizeof codes, channel);
    if (count < 0) {
        fprintf(stderr, "cannot read the POST codes of channel %d\n", channel);
        return 1;
    }
    printf("channel %d: %d POST codes\n", channel, count);
    for (int i = 0; i < count; i++) {
        printf("%02x%c", codes[i], (i % 16 == 15 || i == count - 1) ? '\n' : ' ');
    }
    return 0;
}
