// Defines socket, ioctl and close for the whole test program (the libc
// headers that declare them are kept out of this file), and the platform
// calls of libmoskel, libbmcplat and libwavren.
#include "world_double.h"

#include <dlfcn.h>
#include <linux/sockios.h>
#include <net/if.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <platform/records.h>

namespace world {

namespace {

// The intercepted calls and the accessors share these two objects, so what a test sets through
// sockets() or platform() takes effect on the very next call.
Sockets the_sockets;
Platform the_platform;

// RTLD_NEXT searches the objects loaded after this one, so it finds the libc function; calling
// socket or close by name here would recurse into the double. The cast is unchecked, so F has to
// match the real signature.
template <typename F>
F real(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

Sockets &sockets() { return the_sockets; }
Platform &platform() { return the_platform; }

// Goes back to the defaults of the structs, with active false. Descriptors still listed in open
// are forgotten, not closed, and later ioctl calls on them go to libc.
void reset() {
    the_sockets = Sockets{};
    the_platform = Platform{};
}

}  // namespace world

using world::the_platform;
using world::the_sockets;

extern "C" int socket(int domain, int type, int protocol) {
    static auto next = world::real<int (*)(int, int, int)>("socket");
    if (!the_sockets.active) {
        return next(domain, type, protocol);
    }
    // Recorded ahead of the failure check, so a refused attempt is visible too and the three lists
    // keep the same length.
    the_sockets.socket_types.push_back(type);
    the_sockets.socket_domains.push_back(domain);
    the_sockets.socket_protocols.push_back(protocol);
    if (the_sockets.socket_fails) {
        errno = EMFILE;
        return -1;
    }
    // A real descriptor is opened even while scripted, so its number is valid and cannot clash
    // with another open file. Only descriptors made here while active enter the open set.
    int fd = next(domain, type, protocol);
    if (fd >= 0) {
        the_sockets.open.insert(fd);
    }
    return fd;
}

extern "C" int close(int fd) {
    static auto next = world::real<int (*)(int)>("close");
    // Erased before the real close, because the kernel may hand the number out again once it is
    // closed. Erasing an unlisted descriptor does nothing, so this needs no check of active.
    the_sockets.open.erase(fd);
    return next(fd);
}

extern "C" int ioctl(int fd, unsigned long code, ...) {
    static auto next = world::real<int (*)(int, unsigned long, void *)>("ioctl");
    va_list args;
    va_start(args, code);
    void *arg = va_arg(args, void *);
    va_end(args);
    if (!the_sockets.active || the_sockets.open.count(fd) == 0) {
        return next(fd, code, arg);
    }
    auto *bytes = static_cast<unsigned char *>(arg);
    world::Request request{};
    request.code = code;
    // The type is that of the latest socket call, not looked up by fd: with two sockets open,
    // requests on either report the later one's type.
    request.socket_type = the_sockets.socket_types.empty() ? -1 : the_sockets.socket_types.back();
    // A name that fills all 16 bytes has no zero, so the length is bounded; such a name is kept
    // whole and name_terminated becomes false.
    request.name.assign(reinterpret_cast<const char *>(bytes),
                        strnlen(reinterpret_cast<const char *>(bytes), IFNAMSIZ));
    request.name_terminated = bytes[IFNAMSIZ - 1] == 0;
    // This has to be read now, since a successful interface request overwrites these same bytes
    // with the answer below.
    std::memcpy(&request.family, bytes + 16, sizeof request.family);
    unsigned char *ethtool = nullptr;
    if (code == SIOCETHTOOL) {
        // For ethtool requests these bytes hold a pointer to the caller's record, whose first four
        // bytes are the command.
        std::memcpy(&ethtool, bytes + 16, sizeof ethtool);
        std::memcpy(&request.ethtool_command, ethtool, sizeof request.ethtool_command);
    }
    the_sockets.requests.push_back(request);
    // The request is already recorded at this point, and the caller's buffers stay untouched on
    // failure.
    if (the_sockets.request_errno != 0) {
        errno = the_sockets.request_errno;
        return -1;
    }
    if (ethtool != nullptr) {
        // GSET fills the 44-byte record, GLINK the 8-byte one.
        const size_t size = request.ethtool_command == 1 ? 44 : 8;
        // The command word stays as the caller sent it: command 1 receives bytes 4 to 43, another
        // command bytes 4 to 7.
        std::memcpy(ethtool + 4, the_sockets.ethtool + 4, size - 4);
    } else {
        std::memcpy(bytes + 16, the_sockets.answer, sizeof the_sockets.answer);
    }
    return 0;
}

extern "C" int IsFeatureEnabled(const char *name) {
    the_platform.calls.push_back(std::string("IsFeatureEnabled(") + name + ")");
    // find is used because operator[] would insert the name; an unlisted feature reads as 0.
    auto found = the_platform.features.find(name);
    return found == the_platform.features.end() ? 0 : found->second;
}

extern "C" int GetMacrodefine_getint(const char *name, int default_value) {
    // The default is only recorded. The answer is the scripted partition, 3 after a reset,
    // whatever default was passed.
    the_platform.calls.push_back(std::string("GetMacrodefine_getint(") + name + "," +
                                 std::to_string(default_value) + ")");
    return the_platform.partition;
}

extern "C" int IsSDCardPresent(int partition) {
    the_platform.calls.push_back("IsSDCardPresent(" + std::to_string(partition) + ")");
    return the_platform.sd_present;
}

extern "C" int IsMounted(const char *path, int flags) {
    the_platform.calls.push_back(std::string("IsMounted(") + path + "," + std::to_string(flags) +
                                 ")");
    return the_platform.mounted;
}

extern "C" int GetAllPreserveStatus(uint16_t *enabled_mask, const char *conf_path) {
    // The mask is logged before it is overwritten, so a test can see what the caller initialised
    // it to. With leave_mask set, the caller keeps that value.
    the_platform.calls.push_back("GetAllPreserveStatus(mask=" + std::to_string(*enabled_mask) +
                                 "," + conf_path + ")");
    if (!the_platform.leave_mask) {
        *enabled_mask = the_platform.enabled;
    }
    return the_platform.status;
}

extern "C" int SetAllPreserveStatus(uint16_t status, const char *conf_path) {
    // The text around the path takes at most 29 characters, so paths of up to 34 fit and longer
    // ones are cut. The status is printed unpadded: 5 becomes 0x5.
    char text[64];
    std::snprintf(text, sizeof text, "SetAllPreserveStatus(0x%x,%s)", status, conf_path);
    the_platform.calls.push_back(text);
    return the_platform.set_result;
}

// Seventeen entries: only the first sixteen may ever be read.
PreserveConfEntry VEL_PreserveConf[17] = {
    {0, "Alpha"},  {1, "Bravo"},    {2, "Charlie"}, {3, "CharlieTwo"}, {4, "Delta"},   {5, "Delta"},
    {13, "Hotel"}, {16, "Wide"},    {40, "Huge"},   {6, "Echo"},       {7, "Foxtrot"}, {8, "Golf"},
    {9, "India"},  {10, "Juliett"}, {11, "Kilo"},   {12, "Lima"},      {14, "Beyond"},
};
