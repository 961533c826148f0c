/* Build feature switches (libmoskel). */
#ifndef PLATFORM_MOSKEL_H
#define PLATFORM_MOSKEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Both calls look a switch up by name; the second takes the caller's fallback value. */
int IsFeatureEnabled(const char *macro_name);
int GetMacrodefine_getint(const char *macro_name, int default_value);

#ifdef __cplusplus
}
#endif

#endif
