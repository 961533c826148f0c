"""Builds a stand-in for a BMC SDK's sysroot: stub platform libraries that
export the functions of platform/include/platform/*.h, built by the target
compiler, and, unless told otherwise, Lua 5.1's headers and lua5.1.pc.

The stubs exist to be linked against, never to be run."""

import os
import re
import shutil
import subprocess

# records.h declares the wire records, not a library.
NOT_LIBRARIES = {"records"}


def declared_functions(cc, header, include):
    """Names of the functions a header declares itself, from the
    preprocessed text (the line markers tell its own lines from an included header's)."""
    out = subprocess.run([cc, "-E", "-x", "c", "-D__attribute__(x)=", "-I" + include, header],
                         check=True, capture_output=True, text=True).stdout
    mine, keep = [], False
    for line in out.splitlines():
        marker = re.match(r'# \d+ "(.*)"', line)
        if marker:
            keep = marker.group(1) == header
            continue
        if keep:
            mine.append(line)
    out = "\n".join(mine)
    names = []
    for decl in re.sub(r"\s+", " ", out).split(";"):
        decl = decl.strip()
        if not decl or decl.startswith("typedef") or "{" in decl or "(" not in decl:
            continue
        m = re.search(r"(\w+)\s*\(", decl)
        if m and m.group(1) not in names:
            names.append(m.group(1))
    return names


def build(sysroot, source, cc, cflags, lua=True):
    if os.path.exists(sysroot):
        shutil.rmtree(sysroot)
    libdir = os.path.join(sysroot, "usr", "lib")
    os.makedirs(libdir)
    headers = os.path.join(source, "platform", "include", "platform")
    exported = {}
    for name in sorted(os.listdir(headers)):
        lib, ext = os.path.splitext(name)
        if ext != ".h" or lib in NOT_LIBRARIES:
            continue
        functions = declared_functions(cc, os.path.join(headers, name),
                                       os.path.join(source, "platform", "include"))
        stub = os.path.join(sysroot, "lib%s-stub.c" % lib)
        with open(stub, "w") as f:
            for fn in functions:
                f.write("void %s(void) {}\n" % fn)
        so = "lib%s.so" % lib
        subprocess.run([cc] + cflags + ["-shared", "-fPIC", "-Wl,-soname," + so, stub, "-o",
                                        os.path.join(libdir, so)], check=True)
        os.unlink(stub)
        exported[lib] = functions
    if lua:
        include = os.path.join(sysroot, "usr", "include", "lua5.1")
        os.makedirs(include)
        for h in ("lua.h", "luaconf.h", "lauxlib.h", "lualib.h"):
            shutil.copy(os.path.join("/usr/include/lua5.1", h), include)
        # Debian's luaconf.h takes one header from the multiarch directory.
        shutil.copy("/usr/include/arm-linux-gnueabihf/lua5.1-deb-multiarch.h", include)
        pc = os.path.join(libdir, "pkgconfig")
        os.makedirs(pc)
        with open(os.path.join(pc, "lua5.1.pc"), "w") as f:
            f.write("prefix=/usr\nincludedir=${prefix}/include\nlibdir=${prefix}/lib\n\n"
                    "Name: Lua\nDescription: Lua language engine\nVersion: 5.1.5\n"
                    "Libs: -L${libdir} -llua5.1\nCflags: -I${includedir}/lua5.1\n")
    return exported
