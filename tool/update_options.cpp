// Parser of the update/ME command line.
#include "update_options.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "number_parse.h"
#include "text_format.h"
#include "tool_log.h"

namespace orvix_app::update {

namespace {

// One row drives the whole handling of an option: the argument count is both the least number of
// words that must follow and the distance the parser moves on. The refusal text may be null only
// for a row that never prints it: one with no arguments, or the flash command, which logs instead.
struct OptionEntry {
    const char *name;
    AppCommand command;
    int arguments;        // words that must follow the option
    const char *missing;  // printed without a line end when they do not
};

// The options and their refusal texts, kept byte for byte.
constexpr OptionEntry kOptions[] = {
    {"--EnterFWUpdateMode", kCmdEnterUpdateMode, 0, nullptr},
    {"--ExitFWUpdateMode", kCmdExitUpdateMode, 1, "Please enter the fimware ID"},
    {"--PrepareFirmwareUpdate", kCmdPrepare, 3, "Please enter the Component ID and size to Alloc "},
    {"--UploadFirmwareImage", kCmdUpload, 3,
     "Please enter the FirmwareID, Component ID and Firmware image path "},
    {"--StartFirmwareUpdate", kCmdStart, 4,
     "Please enter the FirmwareID, Component ID and flash offset ,, size to write "},
    {"--VerifyFirmwareUpdate", kCmdVerify, 4,
     "Please enter the FirmwareID, Component ID and flash offset ,, size to Verify "},
    {"--activateFirmwareimage", kCmdActivate, 2, "Please enter the FirmwareID, Component ID "},
    {"--SendNMCommand", kCmdSendNm, 1, "Please enter the NM command byte Cmd\n"},
    {"--FlashCompFWImage", kCmdFlashComponent, 4, nullptr},
};

// The match is exact, case included, and returns null for an unknown word. The pointer refers to
// the static table, so it stays valid.
const OptionEntry *find_option(const char *word) {
    for (const OptionEntry &option : kOptions) {
        if (std::strcmp(option.name, word) == 0) {
            return &option;
        }
    }
    return nullptr;
}

// Refuses a path that would not fit rather than cutting it: a cut path
// names another file.
bool store_image_path(UpdateOptions &o, const char *path, std::string &out) {
    const std::size_t length = std::strlen(path);
    // The buffer also holds the terminating zero, so 255 characters are accepted and 256 are
    // refused; the copy below takes length + 1 bytes for the same reason.
    if (length >= kImagePathSize) {
        appendf(out, "Image path too long (%zu characters), at most %zu\n", length,
                kImagePathSize - 1);
        return false;
    }
    std::memcpy(o.image_path, path, length + 1);
    return true;
}

}  // namespace

int32_t decimal_arg(const char *word) { return strtol32(word); }

// The word is read in base 16 and only the low byte is kept: "1ff" is 511 and gives 255.
uint8_t hex_byte_arg(const char *word) { return low_byte(strtol32(word, 16)); }

// Walks the words from left to right, one option with its arguments at a time, and stops at the
// first refusal. Options taken before that stay in the result with their flags set, so the caller
// must look at result before using them. An empty list is accepted and sets no flag, which
// selected_command() reports as kCmdNone.
UpdateParse parse_update_options(std::span<char *const> words) {
    UpdateParse parse;
    UpdateOptions &o = parse.options;
    std::string &out = parse.out;
    // Refused until every word was taken.
    parse.result = -1;
    const std::size_t count = words.size();
    std::size_t i = 0;
    while (i < count) {
        const char *word = words[i];
        const OptionEntry *option = find_option(word);
        if (option == nullptr) {
            appendf(out, "Invalid options ( %s ) \n", word);
            return parse;
        }
        char *const *args = words.data() + i + 1;
        // The loop condition keeps i below count, so this cannot wrap. With 4 words and i at 0 it
        // is 3, just enough for --PrepareFirmwareUpdate.
        const std::size_t following = count - i - 1;
        if (following < static_cast<std::size_t>(option->arguments)) {
            // The flash row has no refusal text, so it must take this branch; appending its null
            // pointer to out would be undefined.
            if (option->command == kCmdFlashComponent) {
                emit_log(kLogUnit, kFlashArgumentsLog);
            } else {
                out += option->missing;
            }
            return parse;
        }
        switch (option->command) {
            case kCmdEnterUpdateMode:
                break;
            case kCmdExitUpdateMode:
                // The id to exit with has its own field, so the firmware_id set by other options
                // on the same line does not replace it.
                o.current_firmware_id = decimal_arg(args[0]);
                break;
            case kCmdPrepare:
                o.firmware_id = decimal_arg(args[0]);
                o.component_type = decimal_arg(args[1]);
                o.alloc_size = decimal_arg(args[2]);
                break;
            case kCmdUpload:
                o.firmware_id = decimal_arg(args[0]);
                o.component_type = decimal_arg(args[1]);
                // The path is checked before the flag is set at the end of the loop, so a refused
                // path leaves this command unselected.
                if (!store_image_path(o, args[2], out)) {
                    return parse;
                }
                break;
            case kCmdStart:
                o.firmware_id = decimal_arg(args[0]);
                o.component_type = decimal_arg(args[1]);
                o.write_offset = decimal_arg(args[2]);
                o.write_size = decimal_arg(args[3]);
                break;
            case kCmdVerify:
                o.firmware_id = decimal_arg(args[0]);
                o.component_type = decimal_arg(args[1]);
                o.verify_offset = decimal_arg(args[2]);
                o.verify_size = decimal_arg(args[3]);
                break;
            case kCmdActivate:
                o.firmware_id = decimal_arg(args[0]);
                o.component_type = decimal_arg(args[1]);
                break;
            // The table asks for one argument, so following is at least 1 and the subtraction
            // below cannot wrap. For "--SendNMCommand 01 0a 0b" following is 3, which leaves 2
            // data bytes.
            case kCmdSendNm: {
                // Every word after Cmd is a data byte; parsing ends here.
                const std::size_t data_words = following - 1;
                if (data_words > kNmBufferSize) {
                    appendf(out, "Too many request data bytes (%zu), at most %zu\n", data_words,
                            kNmBufferSize);
                    return parse;
                }
                o.nm_command = hex_byte_arg(args[0]);
                for (std::size_t k = 0; k < data_words; ++k) {
                    o.nm_request[k] = hex_byte_arg(args[1 + k]);
                }
                // The limit of 2048 checked above keeps the count well inside 16 bits.
                o.nm_request_length = static_cast<uint16_t>(data_words);
                // This case returns from inside the switch, so it has to set the flag and the
                // result that the other options get after it.
                o.command_flags[kCmdSendNm] = true;
                parse.result = 0;
                return parse;
            }
            case kCmdFlashComponent:
                o.component_type = decimal_arg(args[0]);
                o.controller_id = decimal_arg(args[1]);
                o.alloc_size = decimal_arg(args[2]);
                if (!store_image_path(o, args[3], out)) {
                    return parse;
                }
                break;
            // No table row carries this value; it is listed so that the switch names each
            // enumerator.
            case kCmdCount:
                break;
        }
        // The command's number is the index of its flag. The step then passes the option and its
        // arguments: --PrepareFirmwareUpdate at 0 moves i to 4. Further options may follow, so
        // several flags can be set in one run.
        o.command_flags[option->command] = true;
        i += 1 + static_cast<std::size_t>(option->arguments);
    }
    parse.result = 0;
    return parse;
}

// The enum's order decides, not the order of the words: with --StartFirmwareUpdate before
// --PrepareFirmwareUpdate on the line, kCmdPrepare is still the one returned. Renumbering
// AppCommand therefore changes which command runs.
AppCommand selected_command(const UpdateOptions &options) {
    for (int c = 0; c < kCmdCount; ++c) {
        if (options.command_flags[c]) {
            return static_cast<AppCommand>(c);
        }
    }
    return kCmdNone;
}

// Kept byte for byte (tests/tool/golden/usage.txt).
const char usage_text[] =
    "orvix-app : Options\n"
    "\t vendor select\n"
    "\t : 1 - Broadcom RAID\n"
    "\t : 2 - Microsemi RAID\n"
    "\t -v <vendor select> --getRAIDAdapterInfo\n"
    "\t -v <vendor select> --getPhyDrvInfo <Ctrl-ID>\n"
    "\t -v <vendor select> --createLogicalDev <Ctrl-ID> -prl <PRL> -s <LD size> -ss <strip size> "
    "-pc <parity count> -a <accelerator> -pdc <PD count> -pdid <PD-ID>\n"
    "\t -v <vendor select> --deleteLogicalDev <Ctrl-ID> -ld <LD-ID>\n"
    "\t -v <vendor select> --getLogDrvInfo <Ctrl-ID>\n"
    "\t -v <vendor select> --getBBUInfo <Ctrl-ID>\n"
    "\t -v <vendor select> --getCtrlHealth <Ctrl-ID>\n"
    "\t --getCtrlArray <Ctrl-ID>\n"
    "\t --manageArray <Ctrl-ID> -op <operation> -an <array num> -pdc <PD count> -pdid <PD-ID>\n"
    "\t --manageCtrlProperties <Ctrl-ID> -op <operation> -d <rebuild priority, IRP, Spare mode, "
    "read cache ratio> (if -op equal to 0, no need -d)\n"
    "\t --managesSpare <Ctrl-ID> -op <operation> -pd <one PD-ID> -an <array num> -t <type> (if "
    "-op equal to 1, no need -t)\n"
    "\t --EnterFWUpdateMode \n"
    "\t --PrepareFirmwareUpdate FirmID ComType sizetoAllocate \n"
    "\t --UploadFirmwareImage FirmID ComType ImagePath \n"
    "\t --StartFirmwareUpdate FirmID ComType FlashOffset sizetoWrite \n"
    "\t --VerifyFirmwareUpdate FirmID ComType FlashOffset sizetoverify \n"
    "\t --ExitFWUpdateMode FirmID \n"
    "\t --FlashCompFWImage CompType CtrlID Size_to_Allocate Image_Path\n"
    "\t --SendNMCommand Cmd ReqData\n";

}  // namespace orvix_app::update
