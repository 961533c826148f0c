// Simulated debug output. Every call appends one record: "<level>" and the
// formatted text, with a line end added when the text has none, to the file
// named by TROVA_LOG, else to standard error. TROVA_LEVEL is the highest
// level written (default: all). Never fails its caller.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <platform/trova.h>

namespace {

bool level_shown(int level) {
    const char *limit = std::getenv("TROVA_LEVEL");
    if (limit == nullptr || *limit == '\0') {
        return true;
    }
    char *end = nullptr;
    long max = std::strtol(limit, &end, 10);
    if (end == limit) {
        return true;
    }
    return level <= max;
}

void write_all(int fd, const char *bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void emit(int level, const char *format, va_list args) {
    if (!level_shown(level) || format == nullptr) {
        return;
    }
    const int saved_errno = errno;
    std::string line = "<" + std::to_string(level) + ">";
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        line.append(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        // Long lines are written whole, never cut.
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, args);
        line.append(big.data(), static_cast<size_t>(n));
    }
    if (line.back() != '\n') {
        line.push_back('\n');
    }
    // One write per record with O_APPEND keeps records of several
    // processes from interleaving.
    const char *path = std::getenv("TROVA_LOG");
    if (path != nullptr && *path != '\0') {
        int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            write_all(fd, line.data(), line.size());
            ::close(fd);
            errno = saved_errno;
            return;
        }
    }
    write_all(STDERR_FILENO, line.data(), line.size());
    errno = saved_errno;
}

}  // namespace

extern "C" void IDBG_LINUXAPP_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    emit(level, format, args);
    va_end(args);
}

extern "C" void IDBG_LINUXAPP_Runtime_DbgOut(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    emit(level, format, args);
    va_end(args);
}
