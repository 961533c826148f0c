/* Reading BIOS POST codes from the snoop driver.
 *
 * Every call opens /dev/snoop<channel>, issues one ioctl and closes the
 * device again; nothing is kept between calls, so the functions may be
 * called from any thread. The plain forms use channel 0.
 *
 * The read functions copy at most `capacity` bytes (one byte per code) into
 * `buffer` and return the number copied. The driver keeps at most 1024
 * codes; when it holds more than fit, the newest ones (the end of its list)
 * are copied. They return -1 when the device cannot be opened, the driver
 * refuses the read, or `capacity` is negative.
 *
 * The interrupt functions return the driver's answer, or -1 when the
 * device cannot be opened.
 *
 * Link with `pkg-config --cflags --libs kiwal`: it adds libquarn and
 * libtrova, which supply sigwrap_open, sigwrap_close and the debug output;
 * a program may define those calls itself instead. */
#ifndef KIWAL_H
#define KIWAL_H

#ifdef __cplusplus
extern "C" {
#endif

int ReadCurrentBiosCode(unsigned char *buffer, int capacity);
int ReadCurrentBiosCodeByCh(unsigned char *buffer, int capacity, int channel);
int ReadPreviousBiosCode(unsigned char *buffer, int capacity);
int ReadPreviousBiosCodeByCh(unsigned char *buffer, int capacity, int channel);
int EnableSnoopIRQ(int channel);
int DisableSnoopIRQ(int channel);

#ifdef __cplusplus
}
#endif

#endif
