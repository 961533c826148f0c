/* The two debug outputs, for the in-process tests: each line formatted and
 * handed to the hooks, in one order with the other calls. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <platform/trova.h>

#include "platform_doubles.h"

__attribute__((format(printf, 3, 0))) static void emit(enum DoubleKind kind, int level,
                                                       const char *format, va_list args) {
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    DoubleCall call;
    memset(&call, 0, sizeof call);
    call.kind = kind;
    call.level = level;
    call.text = text;
    doubles_hooks()->record(&call);
}

void IDBG_LINUXAPP_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    emit(DOUBLE_LOG, level, format, args);
    va_end(args);
}

void IDBG_LINUXAPP_Runtime_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    emit(DOUBLE_TRACE, level, format, args);
    va_end(args);
}
