/* Debug output (libtrova). */
#ifndef PLATFORM_TROVA_H
#define PLATFORM_TROVA_H

#ifdef __cplusplus
extern "C" {
#endif

/* Printf-style debug output that takes a level first; the format attribute lets the compiler check
   the arguments against the format string. */
#define TROVA_LEVEL_ERROR 130
#define TROVA_LEVEL_TRACE 135

void IDBG_LINUXAPP_DbgOut(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void IDBG_LINUXAPP_Runtime_DbgOut(int level, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif

#endif
