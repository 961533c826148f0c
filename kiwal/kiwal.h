/* Reading BIOS POST codes from the snoop driver. */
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
