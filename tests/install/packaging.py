"""How bitbake's packaging hands installed files to packages: packages are
taken in the order of PACKAGES, and a file goes to the first one with a
FILES pattern that names it or a directory above it."""

import fnmatch


def matches(pattern, path):
    """A pattern takes a file it names, or every file below a directory it names."""
    return fnmatch.fnmatchcase(path, pattern) or path.startswith(pattern.rstrip("/") + "/")


def owner(path, packages, files):
    """The package that gets path; files maps a package to its patterns."""
    for pkg in packages:
        if any(matches(p, path) for p in files.get(pkg, ())):
            return pkg
    return None
