/* The system calls of get_if_mtu or get_if_speed in a plain C loop: one
 * socket, one request and one close per call, as the module does.
 *   ioctl_loop mtu|speed INTERFACE ITERATIONS */
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s mtu|speed INTERFACE ITERATIONS\n", argv[0]);
        return 2;
    }
    const int speed = strcmp(argv[1], "speed") == 0;
    const long iterations = strtol(argv[3], NULL, 10);
    long answered = 0;
    for (long i = 0; i < iterations; ++i) {
        struct ifreq request;
        memset(&request, 0, sizeof request);
        strncpy(request.ifr_name, argv[2], IFNAMSIZ - 1);
        struct ethtool_cmd command;
        memset(&command, 0, sizeof command);
        int fd;
        if (speed) {
            command.cmd = ETHTOOL_GSET;
            request.ifr_data = (char *)&command;
            fd = socket(AF_INET, SOCK_STREAM, 0);
        } else {
            request.ifr_addr.sa_family = AF_INET;
            fd = socket(AF_INET, SOCK_DGRAM, 0);
        }
        if (fd < 0) {
            perror("socket");
            return 1;
        }
        if (ioctl(fd, speed ? SIOCETHTOOL : SIOCGIFMTU, &request) == 0) {
            ++answered;
        }
        close(fd);
    }
    printf("%ld\n", answered);
    return 0;
}
