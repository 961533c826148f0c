/* Component service client (liborvix). */
#ifndef PLATFORM_ORVIX_H
#define PLATFORM_ORVIX_H

#include <platform/records.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0: the response holds the service's answer; non-zero: transport failure,
 * the response is left untouched. */
int send_orvix_command(ComponentMessage *request, ComponentMessage *response, int timeout);

#ifdef __cplusplus
}
#endif

#endif
