#!/usr/bin/env python3
"""Runs one Lua test script under one Lua host against the staged module.

  run_lua_test.py --host NAME --host-path PROGRAM --script FILE
                  [--cpath-dir DIR]... [--path-dir DIR]... [--env K=V]...
                  [--preload LIB]... [--mount-ns] [-- ARGS...]

NAME is lua51 or luajit (host-native interpreters: "foreign hosts" that get
the sanitizer runtime preloaded in the asan build) or luahost (the embedded
host of this build, run under the emulator in the cross build). LUA_CPATH
holds only the staged P/lib/lua/5.1/?.so and the --cpath-dir directories, so
the installed module (with its RUNPATH) is what gets loaded.

--mount-ns runs the host in a private mount namespace with a fresh tmpfs on
/var, /tmp and /mnt, so the fixed paths of the module can be used freely and
the machine's own files are never touched.

The script runs in a fresh empty directory, also named by TALVIK_TEST_TMP,
and finds its own directory through TALVIK_TEST_SCRIPT_DIR.
"""

import argparse
import os
import subprocess
import sys
import tempfile

import orvixtest

NS_DIRS = (("/var", "0755"), ("/tmp", "1777"), ("/mnt", "0755"))


def parse(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--host", required=True, choices=("lua51", "luajit", "luahost"))
    p.add_argument("--host-path", required=True)
    p.add_argument("--script", required=True)
    p.add_argument("--cpath-dir", action="append", default=[])
    p.add_argument("--path-dir", action="append", default=[])
    p.add_argument("--env", action="append", default=[])
    p.add_argument("--preload", action="append", default=[])
    p.add_argument("--mount-ns", action="store_true")
    p.add_argument("--inside-ns", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("args", nargs="*")
    return p.parse_args(argv)


def under(path, top):
    return path == top or path.startswith(top.rstrip("/") + "/")


def cover_fixed_dirs(opts):
    """Mounts a fresh tmpfs on each of NS_DIRS. The trees the test needs
    (source, build, stage) may themselves lie below one of them (a clone
    in /tmp): they are bound back into place from a descriptor opened
    before the cover went on."""
    wanted = [orvixtest.SOURCE, orvixtest.BUILD, orvixtest.STAGE,
              os.path.dirname(os.path.abspath(opts.script)),
              os.path.dirname(os.path.abspath(opts.host_path))]
    wanted += opts.cpath_dir + opts.path_dir
    keep = []
    for path in sorted({os.path.realpath(p) for p in wanted if p}, key=len):
        if any(under(path, k) for k in keep):
            continue
        if any(under(path, d) for d, _ in NS_DIRS) and os.path.isdir(path):
            keep.append(path)
    held = [(path, os.open(path, os.O_RDONLY | os.O_DIRECTORY)) for path in keep]
    for path, mode in NS_DIRS:
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=" + mode, "tmpfs", path],
                       check=True)
    for path, fd in held:
        os.makedirs(path, exist_ok=True)
        subprocess.run(["mount", "--no-canonicalize", "--bind", "/proc/%d/fd/%d" % (os.getpid(), fd), path],
                       check=True)
        os.close(fd)


def main():
    opts = parse(sys.argv[1:])
    if opts.mount_ns and not opts.inside_ns:
        orvixtest.require_namespaces("mount")
        # Re-run this script inside the namespace; the mounts die with it.
        argv = ["unshare", "-m", "--propagation", "private", sys.executable,
                os.path.abspath(__file__), "--inside-ns"] + sys.argv[1:]
        os.execvp(argv[0], argv)
    if opts.inside_ns:
        cover_fixed_dirs(opts)

    here = os.path.dirname(os.path.abspath(__file__))
    script_dir = os.path.dirname(os.path.abspath(opts.script))
    cpath = [orvixtest.stage_path("lib", "lua", "5.1", "?.so")]
    cpath += [os.path.join(d, "?.so") for d in opts.cpath_dir]
    lpath = [os.path.join(d, "?.lua") for d in [here, script_dir] + opts.path_dir]

    env = dict(os.environ)
    env["LUA_CPATH"] = ";".join(cpath)
    env["LUA_PATH"] = ";".join(lpath)
    env["TALVIK_TEST_HOST"] = opts.host
    env["TALVIK_TEST_SCRIPT_DIR"] = script_dir
    sys.stdout.flush()
    # The script runs in a fresh directory of its own (TALVIK_TEST_TMP);
    # @TMP@ in an --env value names it.
    # A script may leave a mount below it; inside the mount namespace that
    # dies with the run, so a directory that cannot go is no failure.
    with tempfile.TemporaryDirectory(prefix="luatest-", ignore_cleanup_errors=True) as work:
        for item in opts.env:
            key, sep, value = item.partition("=")
            if not sep:
                sys.exit("--env wants K=V, got %r" % item)
            env[key] = value.replace("@TMP@", work)
        env["TALVIK_TEST_TMP"] = work
        argv = [opts.host_path, os.path.abspath(opts.script)] + opts.args
        full, full_env = orvixtest.command(argv, preload=opts.preload, env=env,
                                           foreign_host=opts.host != "luahost")
        result = subprocess.run(full, env=full_env, cwd=work)
    if result.returncode < 0:
        print("%s ended by signal %d" % (opts.host, -result.returncode))
        sys.exit(1)
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
