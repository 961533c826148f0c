/* One byte stored past the end of a heap block, and the block freed: the
 * valgrind check runs this first and must see it reported. */
#include <stdlib.h>

int main(void) {
    volatile char *block = malloc(16);
    if (block == NULL) {
        return 1;
    }
    block[16] = 1;
    free((void *)block);
    return 0;
}
