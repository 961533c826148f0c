/* Simulated configuration preservation library.
 *
 * The groups are this simulator's own: sixteen entries with selectors 0 to
 * 15 (see docs/talvik-net.md for the list). Which groups are available on
 * the simulated BMC is the mask in WAVREN_ENABLED (a C number, default
 * 0xffff: all of them).
 *
 * The status word is kept in the file "preserve-status" of the directory
 * conf_path, prefixed with WAVREN_ROOT when that is set (a workstation keeps
 * its "/conf/" elsewhere). The file holds one line, "0x%04x\n". It is
 * replaced atomically (temporary file, fsync, rename, fsync of the
 * directory), so a crash never leaves a torn file behind. A missing file
 * means that nothing is preserved. */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/wavren.h>

PreserveConfEntry VEL_PreserveConf[] = {
    {0, "UserAccounts"},     {1, "PlatformIdentity"}, {2, "NetworkSettings"},
    {3, "TimeSettings"},     {4, "EventLog"},         {5, "AlertDestinations"},
    {6, "RemoteMedia"},      {7, "SerialConsole"},    {8, "Certificates"},
    {9, "DirectoryAuth"},    {10, "PowerPolicy"},     {11, "FanProfiles"},
    {12, "TelemetryRules"},  {13, "HostInterface"},   {14, "WebSessions"},
    {15, "ServiceSwitches"},
};

static const char kStatusFile[] = "preserve-status";

static uint16_t enabled_groups(void) {
    const char *text = getenv("WAVREN_ENABLED");
    if (text == NULL || *text == '\0') {
        return 0xffff;
    }
    char *end = NULL;
    unsigned long mask = strtoul(text, &end, 0);
    if (*end != '\0') {
        return 0xffff;
    }
    return (uint16_t)mask;
}

/* "<root><conf_path>" and, with name, "<...>/<name>". Returns -1 when it
 * does not fit. */
static int make_path(char *out, size_t size, const char *conf_path, const char *name) {
    const char *root = getenv("WAVREN_ROOT");
    if (root == NULL) {
        root = "";
    }
    size_t dir_length = strlen(conf_path);
    const char *slash = (dir_length > 0 && conf_path[dir_length - 1] == '/') ? "" : "/";
    int n = name == NULL ? snprintf(out, size, "%s%s", root, conf_path)
                         : snprintf(out, size, "%s%s%s%s", root, conf_path, slash, name);
    return (n < 0 || (size_t)n >= size) ? -1 : 0;
}

int GetAllPreserveStatus(uint16_t *enabled_mask, const char *conf_path) {
    if (enabled_mask == NULL || conf_path == NULL) {
        return -1;
    }
    char path[PATH_MAX];
    if (make_path(path, sizeof path, conf_path, kStatusFile) != 0) {
        return -1;
    }
    unsigned status = 0;
    FILE *file = fopen(path, "re");
    if (file != NULL) {
        char line[32];
        char *end = NULL;
        int good = fgets(line, sizeof line, file) != NULL;
        fclose(file);
        if (good) {
            errno = 0;
            unsigned long value = strtoul(line, &end, 16);
            good = end != line && (*end == '\n' || *end == '\0') && errno == 0 && value <= 0xffff;
            status = (unsigned)value;
        }
        if (!good) {
            return -1;
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    *enabled_mask = enabled_groups();
    return (int)status;
}

static int write_all(int fd, const char *bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        bytes += n;
        size -= (size_t)n;
    }
    return 0;
}

int SetAllPreserveStatus(uint16_t status, const char *conf_path) {
    if (conf_path == NULL) {
        return -1;
    }
    char dir[PATH_MAX];
    char path[PATH_MAX];
    char temp[PATH_MAX];
    if (make_path(dir, sizeof dir, conf_path, NULL) != 0 ||
        make_path(path, sizeof path, conf_path, kStatusFile) != 0 ||
        make_path(temp, sizeof temp, conf_path, ".preserve-status.XXXXXX") != 0) {
        return -1;
    }
    int fd = mkstemp(temp);
    if (fd < 0) {
        return -1;
    }
    char line[16];
    int n = snprintf(line, sizeof line, "0x%04x\n", (unsigned)status);
    if (fchmod(fd, 0644) != 0 || write_all(fd, line, (size_t)n) != 0 || fsync(fd) != 0) {
        close(fd);
        unlink(temp);
        return -1;
    }
    if (close(fd) != 0 || rename(temp, path) != 0) {
        unlink(temp);
        return -1;
    }
    /* The rename itself reaches the disk with the directory. */
    int dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);
        close(dir_fd);
    }
    return 0;
}
