// The firmware update group: image validators, flash control bindings and
// the exported C functions they use. Bindings are plain C-style code: a Lua
// argument error is a longjmp, so every argument is read before anything is
// opened or allocated, and nothing with a destructor lives across it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/grindel.h>
#include <platform/moskel.h>
#include <platform/pelva.h>
#include <platform/trova.h>
#include <platform/zunt.h>

#include "lua_api.h"
#include "fwupdate_core.h"
#include "log_line.h"
#include "talvik.h"

namespace talvik::fw {
namespace {

const char kUnit[] = "fwupdate";
const char kFlashingFlag[] = "/var/flasher.redfishflashing";
const char kProgressFile[] = "/tmp/flasher.redfishprogress";
const char kProgressTemplate[] = "/tmp/flasher.redfishprogress.XXXXXX";
const char kDualImageFeature[] = "CONFIG_DEZ_FEATURE_GLOBAL_DUAL_IMAGE_SUPPORT";
const char kCopyImageCommand[] = "cp /tmp/redfishfwupdate/rom.ima /mnt/fwupdate/rom.ima";
constexpr size_t kVerifyBlockSize = 1680;
constexpr size_t kBlockAlignment = 64;

// ---- log catalogue ----

constexpr const char kUnlinkFailed[] = "[%s:%d]Unlink REDFISH_FLASHER_FLASHING_FILE failed";
constexpr const char kIncomplete[] = "[%s:%d]ProgressState is not Complete: %d";

constexpr LogRow<> kCancelLog{162, TROVA_LEVEL_ERROR, "[%s:%d]not implement yet"};
constexpr LogRow<int> kGetSelectorLog{170, TROVA_LEVEL_TRACE, "[%s:%d]GetFwUploadSelector() => %d"};
constexpr LogRow<const char *, int> kUploadSelectorLog{205, TROVA_LEVEL_TRACE,
                                                       "[%s:%d]get UploadSelector %s => %d"};
constexpr LogRow<> kSelectorFailedLog{208, TROVA_LEVEL_ERROR,
                                      "[%s:%d]Failed to open dual image config file"};
constexpr LogRow<const char *> kCopyFailedLog{221, TROVA_LEVEL_ERROR,
                                              "[%s:%d]safe_system cp error: %s"};
constexpr LogRow<const char *> kProgressFileLog{230, TROVA_LEVEL_TRACE,
                                                "[%s:%d]printFlashPercent progress=%s"};
constexpr LogRow<> kFlashModeLog{244, TROVA_LEVEL_ERROR,
                                 "[%s:%d]Error updateservice.set_flashmode()"};
constexpr LogRow<const char *> kFlashTypeNameLog{260, TROVA_LEVEL_TRACE, "[%s:%d]flashtype_str=%s"};
constexpr LogRow<> kVerifyImageLog{278, TROVA_LEVEL_ERROR,
                                   "[%s:%d]Error updateservice.verifyimage_bmc()"};
constexpr LogRow<int> kStartFlashTraceLog{296, TROVA_LEVEL_TRACE,
                                          "[%s:%d]call StartImageFlash flashtype=%d"};
constexpr LogRow<> kStartFlashErrorLog{299, TROVA_LEVEL_ERROR,
                                       "[%s:%d]Error updateservice.startflash_bmc"};
constexpr LogRow<> kUnlinkAfterStartLog{302, TROVA_LEVEL_ERROR, kUnlinkFailed};
constexpr LogRow<const char *, int> kFlashProgressLog{
    314, TROVA_LEVEL_TRACE, "[%s:%d]GetFlashProgress progress=%s, State=%d"};
constexpr LogRow<int> kFlashIncompleteLog{325, TROVA_LEVEL_ERROR, kIncomplete};
constexpr LogRow<const char *, int> kVerifyProgressLog{
    335, TROVA_LEVEL_TRACE, "[%s:%d]VerifyImageFlash progress=%s, State=%d"};
constexpr LogRow<> kUnlinkAfterVerifyLog{348, TROVA_LEVEL_ERROR, kUnlinkFailed};
constexpr LogRow<int> kVerifyIncompleteLog{353, TROVA_LEVEL_ERROR, kIncomplete};

// ---- image validators ----

// The argument of a validator: the image itself from 512 bytes on, else a
// path (up to its first zero byte).
struct ValidatorInput {
    const unsigned char *bytes;
    size_t length;
    bool in_memory;
};

ValidatorInput validatorArgument(lua_State *L) {
    size_t length = 0;
    const char *text = luaL_checklstring(L, 1, &length);
    return ValidatorInput{reinterpret_cast<const unsigned char *>(text), length,
                          length >= kImageInMemoryMin};
}

FILE *openImageFile(const ValidatorInput &input) {
    return std::fopen(reinterpret_cast<const char *>(input.bytes), "rb");
}

int l_is_pfr_update_capsule_valid(lua_State *L) {
    ValidatorInput input = validatorArgument(L);
    bool valid = false;
    if (input.in_memory) {
        valid = pfrMagicAt(input.bytes, input.length);
    } else {
        FILE *file = openImageFile(input);
        if (file != nullptr) {
            unsigned char word[4] = {0, 0, 0, 0};
            if (std::fread(word, 1, sizeof word, file) > 0) {
                valid = pfrMagicAt(word, sizeof word);
            }
            std::fclose(file);
        }
    }
    lua_pushboolean(L, valid);
    return 1;
}

int l_is_hpm_image_valid(lua_State *L) {
    ValidatorInput input = validatorArgument(L);
    bool valid = false;
    if (input.in_memory) {
        valid = hpmSignatureAt(input.bytes, input.length);
    } else {
        FILE *file = openImageFile(input);
        if (file != nullptr) {
            unsigned char header[kHpmHeaderRead];
            std::memset(header, 0, sizeof header);
            // A short file leaves zeros, which fail the comparison.
            [[maybe_unused]] size_t got = std::fread(header, 1, sizeof header, file);
            valid = hpmSignatureAt(header, sizeof header);
            std::fclose(file);
        }
    }
    lua_pushboolean(L, valid);
    return 1;
}

bool fidBlockMatch(const unsigned char *bytes, size_t length, void *) {
    return hasFidMarkerInBlock(bytes, length);
}

bool fmhBlockMatch(const unsigned char *bytes, size_t length, void *) {
    // The scanner takes a mutable pointer but only reads.
    return ScanforFMH(const_cast<unsigned char *>(bytes), static_cast<unsigned long>(length)) != 0;
}

bool scanImageFile(const ValidatorInput &input, BlockMatch match) {
    FILE *file = openImageFile(input);
    if (file == nullptr) {
        return false;
    }
    // Unbuffered: each block is read straight into the block buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    bool found = false;
    // Aligned to a cache line, so that the scan's vector loads do not split
    // lines.
    unsigned char *block =
        static_cast<unsigned char *>(std::aligned_alloc(kBlockAlignment, kValidatorBlockSize));
    if (block != nullptr) {
        found = scanFileBlocks(file, block, kValidatorBlockSize, match, nullptr);
        std::free(block);
    }
    std::fclose(file);
    return found;
}

int l_is_bios_image_valid(lua_State *L) {
    ValidatorInput input = validatorArgument(L);
    bool valid = input.in_memory ? hasFidMarker(input.bytes, input.length)
                                 : scanImageFile(input, fidBlockMatch);
    lua_pushboolean(L, valid);
    return 1;
}

int l_is_bmc_image_valid(lua_State *L) {
    ValidatorInput input = validatorArgument(L);
    bool valid = input.in_memory ? fmhBlockMatch(input.bytes, input.length, nullptr)
                                 : scanImageFile(input, fmhBlockMatch);
    lua_pushboolean(L, valid);
    return 1;
}

// ---- flash control ----

bool pathExists(const char *path) { return access(path, F_OK) == 0; }

int l_Check_selects(lua_State *L) {
    lua_pushinteger(L, checkSelectsFrom(pathExists));
    return 1;
}

int l_Check_is_updatemode(lua_State *L) {
    lua_pushboolean(L, IsCardInFlashMode() != 0);
    return 1;
}

int l_cancel_FwUpdate(lua_State *L) {
    emit_log(kUnit, kCancelLog);
    lua_pushinteger(L, 0);
    return 1;
}

int l_checkDualImageSupport(lua_State *L) {
    lua_pushinteger(L, checkDualImageSupport());
    return 1;
}

// A Lua string holding a zero byte names no entry: names compare whole.
bool hasZeroByte(const char *text, size_t length) { return std::strlen(text) != length; }

int l_getDualImageConfigurations(lua_State *L) {
    if (checkDualImageSupport() == 0) {
        lua_pushinteger(L, 0);
        return 1;
    }
    size_t length = 0;
    const char *name = luaL_checklstring(L, 1, &length);
    std::printf("Setting Firmware upload selector to %s\n", name);
    std::fflush(stdout);
    int selector = hasZeroByte(name, length) ? -1 : getCodeByName(dualImageSelectorTable, name);
    emit_log(kUnit, kUploadSelectorLog, name, selector);
    int result = SetFwUploadSelector(selector);
    if (result != 0) {
        emit_log(kUnit, kSelectorFailedLog);
    }
    lua_pushinteger(L, result);
    return 1;
}

bool writeAll(int fd, const char *bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Publishes the progress text. The file is replaced by a rename, so a
// reader sees the old or the new text, never an empty or partial one, and a
// link planted at the fixed path in /tmp is replaced, not followed.
void printFlashPercent(const char *text) {
    emit_log(kUnit, kProgressFileLog, text);
    char temp[sizeof kProgressTemplate];
    std::memcpy(temp, kProgressTemplate, sizeof temp);
    int fd = mkostemp(temp, O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return;
    }
    // Readers of the progress file need not run as root.
    bool ok = fchmod(fd, 0644) == 0 && writeAll(fd, text, std::strlen(text));
    if (close(fd) != 0) {
        ok = false;
    }
    if (!ok || rename(temp, kProgressFile) != 0) {
        unlink(temp);
    }
}

// Truncates the flag in place only when it is a plain file of one link, so a
// hard link planted there cannot get its target truncated. Anything else at
// the path (a link, a FIFO, a device, a directory) is removed and a fresh
// file made; nothing there is opened but a plain file, so a FIFO cannot
// block and a device sees no open. A path that cannot be cleared is
// skipped, as a failed open always was.
void createFlashingFlag() {
    struct stat seen {};
    if (lstat(kFlashingFlag, &seen) == 0) {
        if (S_ISREG(seen.st_mode) && seen.st_nlink == 1) {
            int fd = open(kFlashingFlag, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) {
                struct stat st {};
                // Still the file looked at: truncate it and keep it.
                bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                            st.st_ino == seen.st_ino && st.st_dev == seen.st_dev;
                bool done = same && ftruncate(fd, 0) == 0;
                close(fd);
                if (done) {
                    return;
                }
            }
        }
        int removed = S_ISDIR(seen.st_mode) ? rmdir(kFlashingFlag) : unlink(kFlashingFlag);
        if (removed != 0 && errno != ENOENT) {
            return;
        }
    } else if (errno != ENOENT) {
        return;
    }
    int fd = open(kFlashingFlag, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0644);
    if (fd >= 0) {
        close(fd);
    }
}

int l_set_flashmode(lua_State *L) {
    printFlashPercent("0");
    int result = PrepareFlashArea(16, checkDualImageSupport());
    if (result != 0) {
        emit_log(kUnit, kFlashModeLog);
    }
    lua_pushinteger(L, result);
    return 1;
}

int l_download_image(lua_State *L) {
    std::printf("Uploading Image from /tmp/redfishfwupdate/ to /mnt/fwupdate/\n");
    std::fflush(stdout);
    int result = safe_system(kCopyImageCommand);
    if (result != 0) {
        emit_log(kUnit, kCopyFailedLog, std::strerror(errno));
    }
    lua_pushinteger(L, result);
    return 1;
}

struct PollPhase {
    const LogRow<const char *, int> &trace;
    Format<const char *> printed_format;
};

// Polls until the library reports completion (2) or failure (4); every
// poll publishes the percentage and is followed by a 2-second sleep.
int32_t pollFlashProgress(unsigned char *record, const PollPhase &phase) {
    FlashProgressView view;
    do {
        GetFlashProgress(record);
        decodeFlashProgress(record, &view);
        emit_log(kUnit, phase.trace, view.whole, view.state);
        printFlashPercent(view.cut);
        checked_format::print(phase.printed_format, view.cut);
        std::fflush(stdout);
        sleep(2);
    } while (view.state != kFlashStateComplete && view.state != kFlashStateFailed);
    return view.state;
}

void removeFlashingFlag(const LogRow<> &failure) {
    if (unlink(kFlashingFlag) != 0) {
        emit_log(kUnit, failure);
    }
}

void traceFlashTypeName(const char *name) {
    emit_log(kUnit, kFlashTypeNameLog, name != nullptr ? name : "(null)");
}

int l_startflash_bmc(lua_State *L) {
    size_t length = 0;
    const char *name = luaL_checklstring(L, 1, &length);
    createFlashingFlag();
    // A name holding a zero byte is unknown: it must not reach the dual
    // image comparison, which would read the upload selector for nothing.
    int type = -1;
    if (hasZeroByte(name, length)) {
        traceFlashTypeName(name);
    } else {
        type = getFlashTypeCode(name);
    }
    emit_log(kUnit, kStartFlashTraceLog, type);
    const uint8_t type_byte = static_cast<uint8_t>(type & 0xFF);
    int started = StartImageFlash(0, 2, type_byte, 0, 0);
    if (started != 0) {
        emit_log(kUnit, kStartFlashErrorLog);
        removeFlashingFlag(kUnlinkAfterStartLog);
        lua_pushinteger(L, started);
        return 1;
    }
    // Cleared once so that nothing indeterminate is read if the library
    // leaves a field alone; between polls it keeps what the library wrote.
    unsigned char record[FLASH_PROGRESS_RECORD_SIZE];
    std::memset(record, 0, sizeof record);
    const PollPhase flash = {kFlashProgressLog, "Flashing Image Progress... %s\n"};
    int32_t state = pollFlashProgress(record, flash);
    if (state == kFlashStateFailed) {
        emit_log(kUnit, kFlashIncompleteLog, state);
        lua_pushinteger(L, state);
        return 1;
    }
    (void)VerifyImageFlash(0, type_byte);
    const PollPhase verify = {kVerifyProgressLog, "Verifing Image Flash Progress... %s\n"};
    state = pollFlashProgress(record, verify);
    if (state == kFlashStateComplete) {
        removeFlashingFlag(kUnlinkAfterVerifyLog);
        lua_pushinteger(L, 0);
        return 1;
    }
    emit_log(kUnit, kVerifyIncompleteLog, state);
    lua_pushinteger(L, state);
    return 1;
}

int l_verifyimage_bmc(lua_State *L) {
    int result = do_VerifyFirmwareImage();
    if (result != 0) {
        emit_log(kUnit, kVerifyImageLog);
    }
    lua_pushinteger(L, result);
    return 1;
}

const luaL_Reg kFunctions[] = {{"Check_selects", l_Check_selects},
                               {"Check_is_updatemode", l_Check_is_updatemode},
                               {"cancel_FwUpdate", l_cancel_FwUpdate},
                               {"checkDualImageSupport", l_checkDualImageSupport},
                               {"getDualImageConfigurations", l_getDualImageConfigurations},
                               {"set_flashmode", l_set_flashmode},
                               {"download_image", l_download_image},
                               {"startflash_bmc", l_startflash_bmc},
                               {"verifyimage_bmc", l_verifyimage_bmc},
                               {"is_bios_image_valid", l_is_bios_image_valid},
                               {"is_hpm_image_valid", l_is_hpm_image_valid},
                               {"is_bmc_image_valid", l_is_bmc_image_valid},
                               {"is_pfr_update_capsule_valid", l_is_pfr_update_capsule_valid},
                               {nullptr, nullptr}};

}  // namespace
}  // namespace talvik::fw

namespace fw = talvik::fw;

extern "C" int checkDualImageSupport(void) {
    return IsFeatureEnabled(fw::kDualImageFeature) == 1 ? 1 : 0;
}

extern "C" int getDualImageFlashSelector(void) {
    int selector = GetFwUploadSelector();
    emit_log(fw::kUnit, fw::kGetSelectorLog, selector);
    if (static_cast<unsigned>(selector) > 3) {
        std::printf("Failed to open dual image config file\n");
        std::fflush(stdout);
        return -1;
    }
    return selector == 3 ? 8 : 1;
}

extern "C" int getFlashTypeCode(const char *flash_type_name) {
    fw::traceFlashTypeName(flash_type_name);
    if (flash_type_name == nullptr) {
        return -1;
    }
    if (std::strcmp(flash_type_name, "FULLFwUpdate") == 0) {
        return 1;
    }
    if (std::strcmp(flash_type_name, "SECTIONFwUpdate") == 0) {
        return 2;
    }
    if (std::strcmp(flash_type_name, "DUALIMAGEFwUpdate") == 0) {
        return getDualImageFlashSelector();
    }
    return -1;
}

extern "C" int do_VerifyFirmwareImage(void) {
    unsigned char block[fw::kVerifyBlockSize];
    std::memset(block, 0, sizeof block);
    return VerifyFirmwareImage(block, 0, 0);
}

extern "C" int luaopen_fwupdate(lua_State *L) {
    luaL_register(L, nullptr, fw::kFunctions);
    return 1;
}
