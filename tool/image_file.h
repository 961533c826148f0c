// An image file opened for reading with its size, closed when it goes.
#pragma once

#include <cstdio>
#include <sys/stat.h>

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

    // kNoSize for a file without one (a directory, a pipe): nothing can tell
    // a complete read then.
    Opened open(const char *path) {
        file = std::fopen(path, "rb");
        if (file == nullptr) {
            return kNoFile;
        }
        if (std::fseek(file, 0, SEEK_END) == 0) {
            size = std::ftell(file);
        }
        if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
            return kNoSize;
        }
        return kOk;
    }

    // Whether `size` is what the file holds: a directory's seek position
    // is no size, though the seek works on some file systems.
    bool size_known() const {
        struct stat st;
        return file != nullptr && fstat(fileno(file), &st) == 0 &&
               (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
    }

    std::FILE *file = nullptr;
    long size = -1;
};
