/* sleep(): recorded through the hooks, never waiting. */
#include <string.h>
#include <unistd.h>

#include "platform_doubles.h"

unsigned int sleep(unsigned int seconds) {
    DoubleCall call;
    memset(&call, 0, sizeof call);
    call.kind = DOUBLE_SLEEP;
    call.seconds = seconds;
    const DoubleHooks *hooks = doubles_hooks();
    hooks->record(&call);
    if (hooks->after != NULL) {
        hooks->after(&call);
    }
    /* Zero means that the full time has passed, so a caller that resumes interrupted sleeps does
       not call again. */
    return 0;
}
