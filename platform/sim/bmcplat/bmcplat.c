/* Simulated storage queries of the BMC platform.
 *
 * IsSDCardPresent(partition) returns 0 when the partition is listed in
 * BMCPLAT_SD_PARTITIONS (comma-separated numbers, e.g. "1,3"), -1 otherwise:
 * without the variable the simulated BMC has no SD card.
 *
 * IsMounted(path, flags) returns 1 when path is a mount point in the real
 * mount table (/proc/self/mounts), 0 when it is not and -1 when the table
 * cannot be read. BMCPLAT_ROOT, when set, prefixes path, so that a test can
 * mount something at <root>/extlog instead of /extlog. A trailing slash of
 * path is ignored; flags are not used. */
#include <limits.h>
#include <mntent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <platform/bmcplat.h>

int IsSDCardPresent(int partition) {
    const char *list = getenv("BMCPLAT_SD_PARTITIONS");
    if (list == NULL) {
        return -1;
    }
    /* A malformed list counts as no card. */
    const char *at = list;
    for (;;) {
        char *end = NULL;
        long value = strtol(at, &end, 10);
        if (end == at || (*end != ',' && *end != '\0')) {
            return -1;
        }
        if (value == partition) {
            return 0;
        }
        if (*end == '\0') {
            return -1;
        }
        at = end + 1;
    }
}

int IsMounted(const char *path, int flags) {
    (void)flags;
    if (path == NULL || *path == '\0') {
        return 0;
    }
    const char *root = getenv("BMCPLAT_ROOT");
    char wanted[PATH_MAX];
    int n = snprintf(wanted, sizeof wanted, "%s%s", root != NULL ? root : "", path);
    if (n < 0 || (size_t)n >= sizeof wanted) {
        return 0;
    }
    size_t length = (size_t)n;
    while (length > 1 && wanted[length - 1] == '/') {
        wanted[--length] = '\0';
    }
    FILE *table = setmntent("/proc/self/mounts", "re");
    if (table == NULL) {
        return -1;
    }
    struct mntent entry;
    char buffer[4 * PATH_MAX];
    int found = 0;
    /* getmntent_r undoes the octal escapes of blanks in mount points. */
    while (!found && getmntent_r(table, &entry, buffer, sizeof buffer) != NULL) {
        found = strcmp(entry.mnt_dir, wanted) == 0;
    }
    endmntent(table);
    return found;
}
