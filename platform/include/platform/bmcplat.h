/* Storage queries of the BMC platform (libbmcplat). */
#ifndef PLATFORM_BMCPLAT_H
#define PLATFORM_BMCPLAT_H

#ifdef __cplusplus
extern "C" {
#endif

int IsSDCardPresent(int partition);
int IsMounted(const char *path, int flags);

#ifdef __cplusplus
}
#endif

#endif
