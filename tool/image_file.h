// An image file opened for reading with its size, closed when it goes.
#pragma once

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvix_app {
class JsonWriter;
}  // namespace orvix_app

// Why an image could not be opened or read: the system's error (0 when the
// file ended early) and the file's mode (0 when it is not known).
struct ImageFault {
    int error = 0;
    mode_t kind = 0;
};

// Only what has an end can be an image: a FIFO, a socket or a character
// device could hold a read forever, or never tell a complete one.
inline bool image_kind_allowed(mode_t mode) {
    return !S_ISFIFO(mode) && !S_ISSOCK(mode) && !S_ISCHR(mode);
}
// "ENOENT" for 2; null for a code the table lacks.
const char *errno_name(int error);
// "fifo", "directory", ...; null for no known type.
const char *file_kind_name(mode_t mode);
// The member "image_error": the path, the file's kind and the system's reason.
void write_image_fault(orvix_app::JsonWriter &json, const char *path, const ImageFault &fault);

struct ImageFile {
    enum Opened { kOk, kNoFile, kNoSize };

    ImageFile() = default;
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;
    ~ImageFile() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }

    // kNoSize for a file without one (a directory on some file systems):
    // nothing can tell a complete read then. Opened without blocking, so
    // that a FIFO with no writer cannot hold the run, and refused for what
    // it is before anything is read.
    Opened open(const char *path) {
        const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            fault.error = errno;
            struct stat st;
            if (::stat(path, &st) == 0) {
                fault.kind = st.st_mode;
            }
            return kNoFile;
        }
        struct stat st;
        if (fstat(fd, &st) != 0) {
            fault.error = errno;
            ::close(fd);
            return kNoFile;
        }
        fault.kind = st.st_mode;
        if (!image_kind_allowed(st.st_mode)) {
            fault.error = EINVAL;
            ::close(fd);
            return kNoFile;
        }
        file = fdopen(fd, "rb");
        if (file == nullptr) {
            fault.error = errno;
            ::close(fd);
            return kNoFile;
        }
        if (std::fseek(file, 0, SEEK_END) == 0) {
            size = std::ftell(file);
        }
        if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
            fault.error = errno;
            return kNoSize;
        }
        return kOk;
    }

    // Notes why a read came back short: an error, or the end (no error).
    void read_failed() { fault.error = std::ferror(file) ? errno : 0; }

    // Whether `size` is what the file holds: a directory's seek position
    // is no size, though the seek works on some file systems.
    bool size_known() const { return S_ISREG(fault.kind) || S_ISBLK(fault.kind); }

    std::FILE *file = nullptr;
    long size = -1;
    ImageFault fault;
};
