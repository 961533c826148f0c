#!/usr/bin/env python3
"""Copies the kernel modules named in a list, and every module they depend
on, from one module tree to another.

  modules.py LIST FROM_DIR TO_DIR

LIST names modules (dashes and underscores alike) or folders under
kernel/ ending in "/". The dependencies are read from each module's
.modinfo strings ("depends=a,b"), so no depmod of the build host is needed.
"""

import os
import re
import shutil
import sys


def norm(name):
    return name.replace("-", "_")


def depends(path):
    with open(path, "rb") as f:
        data = f.read()
    m = re.search(rb"\0depends=([^\0]*)\0", data)
    if not m or not m.group(1):
        return []
    return [norm(d.decode()) for d in m.group(1).split(b",") if d]


def main():
    listing, src, dst = sys.argv[1:4]
    by_name = {}
    for top, _, files in os.walk(src):
        for f in files:
            if f.endswith(".ko"):
                rel = os.path.relpath(os.path.join(top, f), src)
                by_name[norm(f[:-3])] = rel
    wanted = []
    with open(listing) as f:
        for line in f:
            item = line.split("#", 1)[0].strip()
            if not item:
                continue
            if item.endswith("/"):
                prefix = os.path.join("kernel", item)
                found = [n for n, rel in by_name.items() if rel.startswith(prefix)]
            else:
                found = [norm(item)] if norm(item) in by_name else []
            if not found:
                sys.exit("modules.py: no module %s in %s" % (item, src))
            wanted += found
    seen = set()
    while wanted:
        name = wanted.pop()
        if name in seen:
            continue
        seen.add(name)
        rel = by_name.get(name)
        if rel is None:
            sys.exit("modules.py: module %s (a dependency) is not in %s" % (name, src))
        wanted += depends(os.path.join(src, rel))
    for name in sorted(seen):
        rel = by_name[name]
        os.makedirs(os.path.join(dst, os.path.dirname(rel)), exist_ok=True)
        shutil.copy2(os.path.join(src, rel), os.path.join(dst, rel))
    for extra in ("modules.order", "modules.builtin", "modules.builtin.modinfo"):
        if os.path.exists(os.path.join(src, extra)):
            shutil.copy2(os.path.join(src, extra), os.path.join(dst, extra))
    print("%d modules" % len(seen))


if __name__ == "__main__":
    main()
