"""A plain C program linked with kiwal.o (the example reader) on the ARM
kernel, against the snoop driver's double: QEMU models no snoop driver, so
the double answers the POST code ioctl on its device, and the kernel's own
ioctl refuses it on a regular file."""

import argparse
import os
import tempfile

import bmcguest
import orvixtest


def codes(first, count):
    cs = ["%02x" % (i & 0xFF) for i in range(first, first + count)]
    return "".join(" ".join(cs[i:i + 16]) + "\n" for i in range(0, len(cs), 16))


MISSING = 987654
CASES = [
    # name, argv, codes the double answers (None: the kernel's ioctl), preload,
    # status, output, error
    ("20 codes", ["3"], 20, True, 0, "channel 3: 20 POST codes\n" + codes(0, 20), ""),
    ("1500 codes are the driver's 1024", ["3"], 1500, True, 0,
     "channel 3: 1024 POST codes\n" + codes(0, 1024), ""),
    ("no codes captured", ["3"], 0, True, 0, "channel 3: 0 POST codes\n", ""),
    ("a regular file refuses the ioctl", ["3"], None, True, 1, "",
     "cannot read the POST codes of channel 3\n"),
    ("missing device", [str(MISSING)], None, False, 1, "",
     "cannot read the POST codes of channel %d\n" % MISSING),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--preload", required=True)
    args = parser.parse_args()
    bmcguest.require_guest()
    r = orvixtest.Results()
    r.check("/dev/snoop%d is absent" % MISSING, not os.path.exists("/dev/snoop%d" % MISSING))
    with tempfile.TemporaryDirectory() as tmp:
        device = os.path.join(tmp, "snoop")
        open(device, "wb").close()
        for name, argv, count, preload, status, out, err in CASES:
            env = dict(os.environ, TROVA_LOG=os.path.join(tmp, "trova.log"),
                       KIWAL_FAKE_DEVICE="/dev/snoop3", KIWAL_FAKE_FILE=device)
            env.pop("KIWAL_FAKE_COUNT", None)
            if count is not None:
                env["KIWAL_FAKE_COUNT"] = str(count)
            done = orvixtest.run([args.program] + argv, preload=[args.preload] if preload else [],
                                 env=env)
            r.equal(name, (done.returncode, done.stdout.decode(), done.stderr.decode()),
                    (status, out, err))
    r.finish()


if __name__ == "__main__":
    main()
