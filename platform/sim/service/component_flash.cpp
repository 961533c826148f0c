#include "component_flash.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <mtd_io.h>

namespace simd {
namespace {

// The image goes to the device in runs of whole erase blocks, each erased,
// written and read back before the next is read from the image file: the
// memory a flash takes stays small whatever the image's size.
constexpr uint64_t kRun = 1024 * 1024;

std::string program(mtd_io &dev, int image_fd, uint64_t size) {
    if (size > dev.size) {
        return "image of " + std::to_string(size) + " bytes does not fit " + dev.path + " (" +
               std::to_string(dev.size) + " bytes)";
    }
    uint64_t run = std::max<uint64_t>(1, kRun / dev.erase_size) * dev.erase_size;
    std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min(run, size)));
    for (uint64_t at = 0; at < size; at += run) {
        std::size_t n = static_cast<std::size_t>(std::min(run, size - at));
        if (int error = mtd_io_pread_all(image_fd, buffer.data(), n, at, nullptr); error != 0) {
            return "read of the uploaded image at " + std::to_string(at) + ": " +
                   std::strerror(error);
        }
        if (mtd_io_program(&dev, at, buffer.data(), n) != 0) {
            return dev.reason;
        }
    }
    return "";
}

}  // namespace

const std::string *component_mtd(const Scenario &scenario, uint8_t type) {
    for (const Component &c : scenario.components) {
        if (c.type == type && !c.mtd.empty()) {
            return &c.mtd;
        }
    }
    return nullptr;
}

FlashReport flash_component(const std::string &mtd, const std::string &image, int64_t size,
                            const MtdPlaces &places) {
    FlashReport report;
    report.mtd = mtd;
    report.bytes = size;
    char reason[MTD_IO_REASON_SIZE] = "";
    int index = mtd_io_find(places.sysfs_root.c_str(), mtd.c_str(), reason, sizeof reason);
    if (index < 0) {
        report.error = reason;
        return report;
    }
    report.device = places.dev + "/mtd" + std::to_string(index);
    mtd_io dev;
    if (mtd_io_open(&dev, report.device.c_str(), places.file_erase_size, 1) != 0) {
        report.error = dev.reason;
        return report;
    }
    int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        report.error = "open of the uploaded image: " + std::string(std::strerror(errno));
    } else {
        report.error = program(dev, fd, static_cast<uint64_t>(size));
        ::close(fd);
    }
    mtd_io_close(&dev);
    return report;
}

}  // namespace simd
