SUMMARY = "BMC component tool, Redfish Lua module and POST code reader"
DESCRIPTION = "orvix-app (component service test tool), talvik.so (Lua 5.1 \
module of the Redfish service) and kiwal (POST code object for other programs)."
HOMEPAGE = "https://git.example.com/bmc/orvix"
# The project's terms are not set yet: a closed licence of its own, whose
# text is the layer's (licenses/, on LICENSE_PATH through layer.conf). The
# integrator puts the project's terms here.
LICENSE = "LicenseRef-orvix-CLOSED"
LIC_FILES_CHKSUM = "file://${THISDIR}/../../licenses/LicenseRef-orvix-CLOSED;md5=d29c601d9b73fe7999230fa073120291"

# The release shipped: a fixed commit, so that parsing needs no network and
# every build of this recipe builds the same source. Moving to a newer
# release means a new SRCREV here (or SRCREV:pn-orvix in local.conf).
# The tree unpacks into ${BP}, where bitbake.conf's S points in every
# series (newer series refuse a recipe that sets S to the git directory).
SRC_URI = "git://git.example.com/bmc/orvix.git;protocol=https;branch=main;destsuffix=${BP}"
SRCREV = "2283c5ea69a5ddd23af416d0e323a219f6bc82df"
PV = "0.1.0+git"

inherit cmake pkgconfig bash-completion ptest

# The BMC's platform libraries (liborvix, liborvix_helper, libnmoem,
# libtrova, libmoskel, libgrindel, libzunt, libwavren, libbmcplat, libpelva,
# libquarn) and their headers come from the BMC's own recipes: name them in
# local.conf or a bbappend, e.g. ORVIX_PLATFORM_DEPENDS = "bmc-platform".
ORVIX_PLATFORM_DEPENDS ??= "bmc-platform"
# talvik.so needs the Lua 5.1 C API and ABI: meta-oe's luajit provides it.
# An image with a Lua 5.1 recipe of its own names that one instead.
ORVIX_LUA ?= "luajit"
DEPENDS = "${ORVIX_LUA} ${ORVIX_PLATFORM_DEPENDS}"
# talvik.so is loaded by that Lua 5.1 host, which no shared library link
# brings onto the image.
RDEPENDS:${PN} += "${ORVIX_LUA}"

# Where the Lua 5.1 host of the image looks for C modules (LuaJIT's
# package.cpath holds /usr/lib/lua/5.1).
ORVIX_LUA_CMODDIR ?= "${libdir}/lua/5.1"
EXTRA_OECMAKE = " \
    -DORVIX_PLATFORM=system \
    -DORVIX_WERROR=OFF \
    -DORVIX_RELOCATABLE_DEV_FILES=OFF \
    -DORVIX_LUA_MODULE_DIR=${@os.path.relpath(d.getVar('ORVIX_LUA_CMODDIR'), d.getVar('prefix'))} \
"

# The tests need GoogleTest and the JSON library of the target, and their
# configure step a Python; they are built where the distribution has
# ptest. The benchmarks are built by native builds only and stay off.
PACKAGECONFIG ??= "${@bb.utils.contains('PTEST_ENABLED', '1', 'tests', '', d)}"
PACKAGECONFIG[tests] = "-DORVIX_BUILD_TESTS=ON,-DORVIX_BUILD_TESTS=OFF,googletest nlohmann-json python3-native"
EXTRA_OECMAKE += "-DORVIX_BUILD_BENCH=OFF"

# ${PN}-ptest: the unit tests that need no build machine tools and the
# source's run-ptest, which the build's ptest component installs.
EXTRA_OECMAKE += "-DORVIX_PTEST_DIR=${@os.path.relpath(d.getVar('PTEST_PATH'), d.getVar('prefix'))}"
do_install_ptest() {
    DESTDIR='${D}' cmake --install '${B}' --component ptest
}

# bitbake.conf's defaults take the headers, kiwal.pc, the CMake package
# (${PN}-dev), libkiwal.a (${PN}-staticdev) and the man pages (${PN}-doc);
# bash-completion.bbclass takes the completion.
FILES:${PN} += "${ORVIX_LUA_CMODDIR}/talvik.so"
# kiwal.o is linked into other programs like libkiwal.a.
FILES:${PN}-staticdev += "${libdir}/kiwal.o"
