"""Every shell block of the README, run as written where this machine can:
each block has a rule here (a new block without one fails), and a block that
needs what the test lacks (an SDK, a Yocto tree) is skipped with the
reason. The blocks that boot the emulated BMC run with --guest, from the
bmc-qemu build (bmc_readme_blocks). P, where a block names the reader's
prefix, is the staged install (behind a path with a blank); the blocks run
from a directory of their own, never in the source tree."""

import atexit
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import orvixtest as t

R = t.Results()
README = open(t.source_path("README.md")).read()
BLOCKS = re.findall(r"^```sh\n(.*?)^```", README, re.S | re.M)
SLEEP = os.environ.get("ORVIX_TOOL_SLEEP_DOUBLE", "")
CC = os.environ.get("ORVIX_README_CC", "cc")
SANITIZE = os.environ.get("ORVIX_README_SANITIZE", "") == "1"
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
# --guest: only the blocks that boot the emulated BMC (the bmc-qemu build
# runs them from the build host); without it those are left out.
GUEST = "--guest" in sys.argv[1:]


def skip(reason):
    def rule(block, work):
        print("SKIP block %r: %s" % (block.splitlines()[0][:60], reason))
    return rule


def bash(script, work, env_extra=None, preload=(), timeout=120):
    env = dict(os.environ, HOME=work)
    for key in ("ORVIX_SOCKET", "MANPATH", "XDG_DATA_DIRS", "BASH_COMPLETION_USER_DIR",
                "PKG_CONFIG_PATH"):
        env.pop(key, None)
    env.update(env_extra or {})
    argv = ["bash", "-c", script]
    if preload:
        # A double of a sanitized build brings the sanitizer's runtime along.
        argv, env = t.command(argv, preload=preload, env=env, foreign_host=True)
    return subprocess.run(argv, env=env, cwd=work, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=timeout)


def prefix_with_blank(work):
    """The staged install, reached through a path that holds a blank."""
    p = os.path.join(work, "my prefix")
    os.symlink(t.STAGE, p)
    return p


def prefix_without_blanks():
    """The staged install through a path with no blank, whatever the clone's
    and the work folder's paths hold; None where no such folder can be made."""
    for parent in (tempfile.gettempdir(), "/tmp"):
        if " " in parent or not os.path.isdir(parent):
            continue
        folder = tempfile.mkdtemp(prefix="orvix-readme-", dir=parent)
        p = os.path.join(folder, "prefix")
        os.symlink(t.STAGE, p)
        atexit.register(shutil.rmtree, folder, True)
        return p
    return None


def transcript(block, work):
    """`$ command` lines and the output shown after each ("..." stands for
    what the README leaves out), against the sample BMC."""
    steps = []
    for line in block.splitlines():
        if line.startswith("$ "):
            steps.append([line[2:], []])
        elif steps:
            steps[-1][1].append(line)
    sock = os.path.join(work, "orvix.sock")
    svc = t.start_simd(["--socket", sock, "--state", os.path.join(work, "state"),
                        "--scenario", t.source_path("examples", "sim-bmc.json")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Each command's status survives the marker for an `echo $?`.
        script = "".join("%s\n__s=$?; echo @@@; (exit $__s)\n" % cmd for cmd, _ in steps)
        done = bash(script, work, {"ORVIX_SOCKET": sock, "TROVA_LOG": os.devnull,
                                   "PATH": t.stage_path("bin") + ":" + os.environ["PATH"]},
                    preload=[SLEEP] if SLEEP else ())
    finally:
        svc.terminate()
        svc.wait(timeout=30)
    outputs = done.stdout.split("@@@\n")
    for (cmd, shown), got in zip(steps, outputs):
        pattern = "".join(".*" if part == "..." else re.escape(part)
                          for part in re.split(r"(\.\.\.)", "\n".join(shown)))
        R.check("transcript %s" % cmd, re.fullmatch(pattern, got.rstrip("\n"), re.S) is not None,
                "shown: %s\ngot:   %s" % ("\n".join(shown)[:300], got[:300]))


def bashrc_advice(block, work):
    """The ~/.bashrc lines for a prefix: man and bash-completion find what
    the install put there."""
    prefix = prefix_with_blank(work)
    rc = os.path.join(work, "bashrc")
    with open(rc, "w") as f:
        f.write(re.sub(r"^P=.*$", "P=" + shlex.quote(prefix), block, count=1, flags=re.M))
    if shutil.which("man") is None:
        print("SKIP the man advice: man is missing")
    else:
        done = bash(". %s && man -w orvix-app orvix-simd" % shlex.quote(rc), work)
        R.equal("bashrc advice: man finds both pages", done.stdout.splitlines(),
                [os.path.join(prefix, "share", "man", "man1", n + ".1")
                 for n in ("orvix-app", "orvix-simd")])
    if not os.path.isfile(BASH_COMPLETION):
        print("SKIP the completion advice: bash-completion is missing")
    else:
        done = bash(". %s && . %s && __load_completion orvix-app && complete -p orvix-app"
                    % (BASH_COMPLETION, shlex.quote(rc)), work)
        R.check("bashrc advice: bash-completion loads the completion",
                done.returncode == 0 and done.stdout.strip().endswith(" orvix-app"),
                repr((done.returncode, done.stdout, done.stderr)))


def pkg_config(block, work):
    """Both forms with a prefix without blanks; the eval form with one, where
    the plain form breaks as the README says."""
    if shutil.which("pkg-config") is None or shutil.which(CC) is None:
        print("SKIP the pkg-config block: pkg-config or a C compiler is missing")
        return
    lines = [line for line in block.splitlines() if line.strip()]
    plain, with_eval = lines[0], lines[1]
    shutil.copy(t.source_path("examples", "kiwal", "kiwal-postcodes.c"),
                os.path.join(work, "prog.c"))
    # `cc` is this build's C compiler (with the sanitizer of the object).
    bindir = os.path.join(work, "bin")
    os.mkdir(bindir)
    with open(os.path.join(bindir, "cc"), "w") as f:
        f.write("#!/bin/sh\nexec %s %s\"$@\"\n"
                % (shlex.quote(CC), "-fsanitize=address,undefined " if SANITIZE else ""))
    os.chmod(os.path.join(bindir, "cc"), 0o755)
    path = bindir + ":" + os.environ["PATH"]
    blank = prefix_with_blank(work)
    plain_prefix = prefix_without_blanks()
    cases = [("eval form, prefix with a blank", with_eval, blank, True),
             ("plain form, prefix with a blank", plain, blank, False)]
    if plain_prefix is None:
        print("SKIP the pkg-config block without blanks: the temporary folder's path has one")
    else:
        cases += [("plain form, prefix without blanks", plain, plain_prefix, True),
                  ("eval form, prefix without blanks", with_eval, plain_prefix, True)]
    for name, line, prefix, works in cases:
        out = os.path.join(work, "a.out")
        if os.path.exists(out):
            os.unlink(out)
        done = bash(line, work, {"PATH": path,
                                 "PKG_CONFIG_PATH": os.path.join(prefix, "lib", "pkgconfig")})
        R.equal("pkg-config %s: %s" % (name, "links" if works else "breaks as documented"),
                done.returncode == 0 and os.path.exists(out), works)


def guest_folder(block, work):
    """False (the block skipped) where the emulated BMC cannot boot here;
    else `work` gets the tree's `scripts`, `build` and `examples`."""
    if not GUEST:
        skip("boots the emulated BMC: bmc_readme_blocks runs it from the bmc-qemu build "
             "(ctest --preset bmc-qemu-boot)")(block, work)
        return False
    if shutil.which("qemu-system-arm") is None:
        skip("qemu-system-arm is missing")(block, work)
        return False
    if not os.path.isfile(t.source_path("build", "bmc-qemu", "build.ninja")):
        skip("no build/bmc-qemu to install in the guest (cmake --preset bmc-qemu && "
             "cmake --build --preset bmc-qemu)")(block, work)
        return False
    for name in ("scripts", "build", "examples"):
        os.symlink(t.source_path(name), os.path.join(work, name))
    return True


def emulated_bmc(block, work):
    """Each line with the shown answer, in a folder whose `scripts` and
    `build` are the tree's; the suite's own line is left out."""
    if not guest_folder(block, work):
        return
    commands = re.split(r"\n(?=\S)", block.strip())
    for command in commands:
        if "ORVIX_PRESETS=bmc-qemu" in command:
            print("SKIP line %r: it is the whole guest suite" % command[:40])
            continue
        shown = re.search(r"#\s*(\S[^\n]*)$", command)
        done = bash(command, work, timeout=600)
        label = "bmc-qemu " + command.split(" -- ")[-1][:40]
        R.equal(label + ": status", done.returncode, 0)
        if shown and "ethtool" in shown.group(1):
            speed = re.search(r"^\d+", shown.group(1)).group(0)
            R.equal(label + ": shown answer", done.stdout.strip(), speed)
        elif shown:
            R.equal(label + ": shown answer", done.stdout.strip().replace("\0", ""),
                    shown.group(1).strip())
        if "--share" in command:
            written = os.path.join(work, "out", "eth0.txt")
            R.check(label + ": the guest's file is on the host",
                    os.path.isfile(written) and "Speed:" in open(written).read(),
                    done.stderr[-500:])


# The flash chips' blocks: the reader's image.bin is a BMC image (the
# example validates it) of 1 MiB and a bit, so a full update crosses
# u-boot-env, which it leaves erased, and ends inside the kernel.
IMAGE_SIZE = 0x100000 + 4321
KERNEL = (0x100000, 0x900000)
UBOOT_ENV = (0xE0000, 0x20000)


def flash_files(block, work):
    """Runs the block with a fresh image.bin and reads the flash file
    afterwards: the partition dd cut out, or the full update's layout."""
    if not guest_folder(block, work):
        return
    image = t.bmc_image(os.urandom(IMAGE_SIZE))
    with open(os.path.join(work, "image.bin"), "wb") as f:
        f.write(image)
    done = bash(block, work, timeout=600)
    label = "flash block %r" % block.splitlines()[0][:40]
    R.check(label + ": status 0", done.returncode == 0,
            "status %d\n%s" % (done.returncode, done.stderr[-800:]))
    if done.returncode != 0:
        return
    if "of=kernel.bin" in block:
        got = open(os.path.join(work, "kernel.bin"), "rb").read()
        R.equal(label + ": the partition's size", len(got), KERNEL[1])
        R.check(label + ": the image at the partition's start, erased after it",
                got[:IMAGE_SIZE] == image and got[IMAGE_SIZE:] == b"\xff" * (len(got) - IMAGE_SIZE))
        return
    R.check(label + ": the example's result", "ended with 0" in done.stdout, done.stdout[-500:])
    with open(os.path.join(work, "bmc.img"), "rb") as f:
        chip = f.read(KERNEL[0] + KERNEL[1])
    env_at, env_size = UBOOT_ENV
    R.check(label + ": the image at its offsets in bmc.img, u-boot-env left erased",
            chip[:env_at] == image[:env_at] and
            chip[env_at:env_at + env_size] == b"\xff" * env_size and
            chip[KERNEL[0]:IMAGE_SIZE] == image[KERNEL[0]:] and
            chip[IMAGE_SIZE:] == b"\xff" * (len(chip) - IMAGE_SIZE))


RULES = [
    ("# Set up, build, and run the main job",
     skip("builds the tree and runs the whole suite, which this test is part of")),
    ("cmake --preset default && cmake --build",
     skip("builds and tests this tree itself; the staged fixture installs it")),
    (". /opt/<sdk>/environment-setup", skip("needs a BMC SDK (cross_sdk builds against a "
                                           "stand-in sysroot)")),
    ("cmake -S . -B build/bmc-debian", skip("needs an armhf sysroot with the BMC's platform "
                                            "libraries")),
    ("bitbake-layers add-layer", skip("needs a Yocto tree (the yocto label)")),
    ("P=build/default/demo", skip("run as written by workstation_readme_start")),
    ("$ orvix-app --json", transcript),
    ("P=/opt/orvix", bashrc_advice),
    ("cc prog.c $(pkg-config", pkg_config),
    ("./scripts/bmc-qemu.sh run -- uname -m", emulated_bmc),
    ("mkdir -p out && cp image.bin examples/bmc-update.lua", flash_files),
    ("mkdir -p in && cp image.bin in/", flash_files),
]

GUEST_RULES = (emulated_bmc, flash_files)

R.check("the README has shell blocks", len(BLOCKS) > 5, repr(len(BLOCKS)))
for block in BLOCKS:
    rules = [rule for start, rule in RULES if block.startswith(start)]
    R.equal("one rule for the block %r" % block.splitlines()[0][:60], len(rules), 1)
    if len(rules) != 1 or (GUEST and rules[0] not in GUEST_RULES):
        continue
    work = tempfile.mkdtemp(prefix="orvix readme ")
    try:
        rules[0](block, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
for start, _ in RULES:
    R.check("a block starts with %r" % start, any(b.startswith(start) for b in BLOCKS))
R.finish()
