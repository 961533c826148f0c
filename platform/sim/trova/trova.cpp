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

// Builds the record without the C++ heap, so that no exception can leave
// the C functions: short records on the stack, long ones in malloc'd memory.
// A long record that finds no memory is dropped rather than cut.
__attribute__((format(printf, 2, 0))) void emit(int level, const char *format, va_list args) {
    if (!level_shown(level) || format == nullptr) {
        return;
    }
    const int saved_errno = errno;
    char small[600];
    int prefix = std::snprintf(small, sizeof small, "<%d>", level);
    char *line = small;
    size_t room = sizeof small - static_cast<size_t>(prefix);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small + prefix, room, format, copy);
    va_end(copy);
    if (n < 0) {
        errno = saved_errno;
        return;
    }
    size_t text = static_cast<size_t>(n);
    if (text + 2 > room) {
        // Long lines are written whole, never cut.
        line = static_cast<char *>(std::malloc(static_cast<size_t>(prefix) + text + 2));
        if (line == nullptr) {
            errno = saved_errno;
            return;
        }
        std::memcpy(line, small, static_cast<size_t>(prefix));
        std::vsnprintf(line + prefix, text + 1, format, args);
    }
    size_t size = static_cast<size_t>(prefix) + text;
    if (text == 0 || line[size - 1] != '\n') {
        line[size++] = '\n';
    }
    // One write per record with O_APPEND keeps records of several
    // processes from interleaving.
    const char *path = std::getenv("TROVA_LOG");
    int fd = -1;
    if (path != nullptr && *path != '\0') {
        fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    write_all(fd >= 0 ? fd : STDERR_FILENO, line, size);
    if (fd >= 0) {
        ::close(fd);
    }
    if (line != small) {
        std::free(line);
    }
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
