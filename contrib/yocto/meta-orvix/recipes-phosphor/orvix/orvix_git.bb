SUMMARY = "BMC component tool, Redfish Lua module and POST code reader"
DESCRIPTION = "orvix-app (component service test tool), talvik.so (Lua 5.1 \
module of the Redfish service) and kiwal (POST code object for other programs)."
HOMEPAGE = "https://git.example.com/bmc/orvix"
# Set by the integrator to the project's licence terms.
LICENSE = "CLOSED"

SRC_URI = "git://git.example.com/bmc/orvix.git;protocol=https;branch=main"
SRCREV = "${AUTOREV}"
PV = "0.1.0+git${SRCPV}"
S = "${WORKDIR}/git"

inherit cmake pkgconfig

# The BMC's platform libraries (liborvix, liborvix_helper, libnmoem,
# libtrova, libmoskel, libgrindel, libzunt, libwavren, libbmcplat, libpelva,
# libquarn) and their headers come from the BMC's own recipes: name them in
# local.conf or a bbappend, e.g. ORVIX_PLATFORM_DEPENDS = "bmc-platform".
ORVIX_PLATFORM_DEPENDS ??= "bmc-platform"
# talvik.so is a Lua 5.1 module: the lua recipe of the image must be 5.1
# (configure checks the version of lua.pc / lua5.1.pc).
DEPENDS = "lua ${ORVIX_PLATFORM_DEPENDS}"

ORVIX_LUA_CMODDIR = "${libdir}/lua/5.1"
EXTRA_OECMAKE = " \
    -DORVIX_PLATFORM=system \
    -DORVIX_BUILD_TESTS=OFF \
    -DORVIX_BUILD_BENCH=OFF \
    -DORVIX_WERROR=OFF \
    -DORVIX_RELOCATABLE_DEV_FILES=OFF \
    -DORVIX_LUA_MODULE_DIR=${@os.path.relpath(d.getVar('ORVIX_LUA_CMODDIR'), d.getVar('prefix'))} \
"

FILES:${PN} = "${bindir}/orvix-app ${ORVIX_LUA_CMODDIR}/talvik.so"
FILES:${PN}-dev = "${includedir}/kiwal.h ${includedir}/talvik.h \
    ${libdir}/pkgconfig/kiwal.pc ${libdir}/cmake/kiwal"
FILES:${PN}-staticdev = "${libdir}/libkiwal.a ${libdir}/kiwal.o"
FILES:${PN}-doc = "${datadir}/man ${datadir}/bash-completion"
