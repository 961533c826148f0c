#!/usr/bin/env python3
"""Gives the evb device tree's BMC flash a second firmware image: the chip
is twice the size (bmc-qemu.sh asks QEMU for a 128 MiB FMC chip), the first
half keeps the evb's partitions and the second half repeats those of the
image ("alt-u-boot", "alt-kernel", "alt-rofs", "alt-rwfs"; the boot loader's
environment is one for both), as a dual-image BMC lays out one chip.
The FMC's and SPI1's memory windows become their chips' sizes (128 and
64 MiB): the evb's 256 MiB each do not fit the kernel's default vmalloc
area, and a larger one leaves too little low memory for the guest's
initramfs.

  dual-image.py IN.dts OUT.dts
"""

import re
import sys

HALF = 0x4000000
IMAGE = ("u-boot", "kernel", "rofs", "rwfs")


def main():
    src, dst = sys.argv[1:3]
    with open(src) as f:
        text = f.read()
    # The FMC chip's partitions: the block of the node labelled "rwfs".
    nodes = list(re.finditer(r'(\t+)([a-z-]+)@([0-9a-f]+) \{\n\t+reg = <(0x[0-9a-f]+) (0x[0-9a-f]+)>;\n'
                             r'\t+label = "([a-z-]+)";\n\t+\};\n', text))
    parts = {m.group(6): m for m in nodes if m.group(6) in IMAGE}
    if sorted(parts) != sorted(IMAGE):
        sys.exit("dual-image.py: the device tree has no partitions %s" % ", ".join(IMAGE))
    last = max(parts.values(), key=lambda m: m.end())
    indent = last.group(1)
    extra = ""
    for name in IMAGE:
        m = parts[name]
        offset, size = int(m.group(4), 16) + HALF, int(m.group(5), 16)
        if offset + size > 2 * HALF:
            sys.exit("dual-image.py: %s does not fit the second half" % name)
        extra += ('\n{0}alt-{1}@{2:x} {{\n{0}\treg = <0x{2:x} 0x{3:x}>;\n'
                  '{0}\tlabel = "alt-{1}";\n{0}}};\n').format(indent, name, offset, size)
    text = text[:last.end()] + extra + text[last.end():]
    # The kernel maps each window whole.
    for ctrl, size in (("1e620000", 2 * HALF), ("1e630000", HALF)):
        pat = r"(spi@%s \{\n\t+reg = <0x%s 0xc4 0x[0-9a-f]+ )0x10000000>;" % (ctrl, ctrl)
        text, n = re.subn(pat, r"\g<1>0x%x>;" % size, text)
        if n != 1:
            sys.exit("dual-image.py: no window of spi@%s" % ctrl)
    with open(dst, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
