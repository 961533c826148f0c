#include "image_file.h"

#include <cstring>

#include "json_writer.h"

namespace {

struct ErrnoName {
    int code;
    const char *name;
};

// What opening, seeking and reading a file can say.
constexpr ErrnoName kErrnoNames[] = {
    {EPERM, "EPERM"},
    {ENOENT, "ENOENT"},
    {EINTR, "EINTR"},
    {EIO, "EIO"},
    {ENXIO, "ENXIO"},
    {EBADF, "EBADF"},
    {EAGAIN, "EAGAIN"},
    {ENOMEM, "ENOMEM"},
    {EACCES, "EACCES"},
    {EFAULT, "EFAULT"},
    {EBUSY, "EBUSY"},
    {ENODEV, "ENODEV"},
    {ENOTDIR, "ENOTDIR"},
    {EISDIR, "EISDIR"},
    {EINVAL, "EINVAL"},
    {ENFILE, "ENFILE"},
    {EMFILE, "EMFILE"},
    {ETXTBSY, "ETXTBSY"},
    {EFBIG, "EFBIG"},
    {ESPIPE, "ESPIPE"},
    {EROFS, "EROFS"},
    {ELOOP, "ELOOP"},
    {ENAMETOOLONG, "ENAMETOOLONG"},
    {EOVERFLOW, "EOVERFLOW"},
    {ESTALE, "ESTALE"},
    {EOPNOTSUPP, "EOPNOTSUPP"},
};

}  // namespace

const char *errno_name(int error) {
    for (const ErrnoName &e : kErrnoNames) {
        if (e.code == error) {
            return e.name;
        }
    }
    return nullptr;
}

const char *file_kind_name(mode_t mode) {
    if (S_ISREG(mode)) {
        return "file";
    }
    if (S_ISDIR(mode)) {
        return "directory";
    }
    if (S_ISFIFO(mode)) {
        return "fifo";
    }
    if (S_ISSOCK(mode)) {
        return "socket";
    }
    if (S_ISCHR(mode)) {
        return "character_device";
    }
    if (S_ISBLK(mode)) {
        return "block_device";
    }
    return nullptr;
}

void write_image_fault(orvix_app::JsonWriter &json, const char *path, const ImageFault &fault) {
    json.key("image_error").begin_object().field("path", path);
    if (const char *kind = file_kind_name(fault.kind)) {
        json.field("kind", kind);
    }
    if (fault.error != 0) {
        json.key("errno");
        if (const char *name = errno_name(fault.error)) {
            json.value(name);
        } else {
            json.null();
        }
        json.field("reason", std::strerror(fault.error));
    } else {
        json.field("reason", "end of file");
    }
    json.end_object();
}
