// Parser of the RAID command line.
#include "raid_options.h"

#include <cstring>

#include "number_parse.h"
#include "text_format.h"

namespace orvix_app::raid {

namespace {

struct CommandOption {
    const char *name;
    Command command;
};

// Commands that take the controller ID as their next word. --getRAIDAdapterInfo takes none, so the
// parser handles it apart from this table.
const CommandOption kCommandOptions[] = {
    {"--getPhyDrvInfo", kGetPhyDrvInfo},
    {"--createLogicalDev", kCreateLd},
    {"--deleteLogicalDev", kDeleteLd},
    {"--manageArray", kManageArray},
    {"--manageCtrlProperties", kManageCtrlProperties},
    {"--managesSpare", kManageSpare},
    {"--getLogDrvInfo", kGetLogDrvInfo},
    {"--getCtrlArray", kGetCtrlArray},
    {"--getBBUInfo", kGetBbuInfo},
    {"--getCtrlHealth", kGetCtrlHealth},
};

// Names the target of a value option, so that the table can stay plain data and store_value does
// the assignment.
enum class ValueField {
    kRaidLevel,
    kParity,
    kAccel,
    kStrip,
    kLdSize,
    kLdId,
    kOperation,
    kPdCount,
    kArray,
    kPdId,
    kSpareType
};

// One option that takes a single value. needs_create marks those accepted only after
// --createLogicalDev on the same line; missing is the text printed when no word follows.
struct ValueOption {
    const char *name;
    ValueField field;
    bool needs_create;
    const char *missing;
};

// The messages are the BMC's own, kept byte for byte (slips included).
const ValueOption kValueOptions[] = {
    {"-ld", ValueField::kLdId, false, "printf(Missing argument for -ld"},
    {"-prl", ValueField::kRaidLevel, true, "Missing argument for -PRL"},
    {"-pc", ValueField::kParity, true, "Missing argument for -pc"},
    {"-a", ValueField::kAccel, true, "Missing argument for -a"},
    {"-ss", ValueField::kStrip, true, "Missing argument for -ss"},
    {"-s", ValueField::kLdSize, true, "Missing argument for -s"},
    {"-op", ValueField::kOperation, false, "Missing argument for -op"},
    {"-pdc", ValueField::kPdCount, false, "Missing argument for -pdc"},
    {"-an", ValueField::kArray, false, "Missing argument for -a"},
    {"-pd", ValueField::kPdId, false, "Missing argument for -pd"},
    {"-t", ValueField::kSpareType, false, "Missing argument for -t"},
};

// Stores one converted value; false (with the text in `out`) when the value
// is refused.
bool store_value(RaidOptions &o, ValueField field, const char *word, std::string &out) {
    // Every option shares this conversion; the cases below then narrow the result to the width of
    // their own member.
    const int32_t v = strtol32(word);
    switch (field) {
        case ValueField::kRaidLevel:
            o.raid_level = static_cast<uint8_t>(v);
            break;
        case ValueField::kParity:
            o.parity_count = static_cast<uint8_t>(v);
            break;
        case ValueField::kAccel:
            o.accelerator = static_cast<uint8_t>(v);
            break;
        case ValueField::kStrip:
            o.strip_size = static_cast<uint8_t>(v);
            break;
        case ValueField::kLdSize:
            o.ld_size = v;  // a 32-bit long, sign-extended
            break;
        case ValueField::kLdId:
            o.ld_id = static_cast<uint16_t>(v);
            break;
        case ValueField::kOperation:
            o.operation = static_cast<uint8_t>(v);
            break;
        case ValueField::kPdCount: {
            const uint8_t count = static_cast<uint8_t>(v);
            // Checked before the assignment, so a refused count leaves pd_count as it was.
            if (count > kRaidMaxPdIds) {
                appendf(out, "PD count %d is above the limit of %d\n", count, kRaidMaxPdIds);
                return false;
            }
            o.pd_count = count;
            break;
        }
        case ValueField::kArray:
            o.array_number = static_cast<uint16_t>(v);
            break;
        case ValueField::kPdId:
            o.pd_id = static_cast<uint16_t>(v);
            break;
        case ValueField::kSpareType:
            o.spare_type = static_cast<uint8_t>(v);
            break;
    }
    return true;
}

// Works on both option tables because their rows each have a name member. Whole words are
// compared, so "-pd" cannot match "-pdc" or "-pdid", and the order of the rows does not matter.
template <typename T, std::size_t N>
const T *find_named(const T (&table)[N], const char *word) {
    for (const T &entry : table) {
        if (std::strcmp(word, entry.name) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

void line(std::string &out, const char *text) {
    out += text;
    out += '\n';
}

}  // namespace

// Walks the words from left to right, moving i past each option and its values. The first refusal
// returns at once with result -1, and options stored before it stay in the returned value. An
// empty line is accepted with result 0. A repeated option overwrites its earlier value.
RaidParse raid_parse_options(std::span<char *const> words) {
    RaidParse parse;
    RaidOptions &o = parse.options;
    // Refused until every word was taken.
    parse.result = -1;
    const std::size_t count = words.size();
    std::size_t i = 0;
    while (i < count) {
        const char *word = words[i];
        // A value is simply the next word; it is taken even when it begins with a dash.
        const bool has_value = i + 1 < count;
        if (std::strcmp(word, "-v") == 0) {
            if (!has_value) {
                parse.err += "Missing argument for -v\n";
                return parse;
            }
            o.vendor = Vendor{strtol32(words[i + 1])};
            i += 2;
        } else if (std::strcmp(word, "--getRAIDAdapterInfo") == 0) {
            o.command_flags[kGetAdapterInfo] = 1;
            i += 1;
        } else if (const CommandOption *c = find_named(kCommandOptions, word)) {
            if (!has_value) {
                parse.out += "Please Enter the Controller ID";
                return parse;
            }
            // Flags add up, so one line can set several commands, but they share a single ctrl_id
            // and the last one given wins.
            o.command_flags[c->command] = 1;
            o.ctrl_id = strtol32(words[i + 1]);
            i += 2;
        } else if (const ValueOption *v = find_named(kValueOptions, word)) {
            // Tested before the missing value, so a lone -ss without --createLogicalDev reports
            // the missing command. The order of words matters: the command has to come first.
            if (v->needs_create && o.command_flags[kCreateLd] == 0) {
                line(parse.out, "Please input --createLogicalDev param");
                return parse;
            }
            if (!has_value) {
                line(parse.out, v->missing);
                return parse;
            }
            if (!store_value(o, v->field, words[i + 1], parse.out)) {
                return parse;
            }
            i += 2;
        } else if (std::strcmp(word, "-d") == 0) {
            // The subtraction cannot wrap because i is below count. With -d at index 2, seven
            // words leave exactly four values and pass; six leave three and are refused.
            if (count - (i + 1) < 4) {
                line(parse.out, "Missing argument for -d");
                return parse;
            }
            for (std::size_t k = 0; k < 4; ++k) {
                o.ctrl_properties[k] = static_cast<uint8_t>(strtol32(words[i + 1 + k]));
            }
            i += 5;
        } else if (std::strcmp(word, "-pdid") == 0) {
            // pd_count never exceeds the 32 places: -pdc refuses more.
            const int ids = o.pd_count < kRaidMaxPdIds ? o.pd_count : kRaidMaxPdIds;
            // Takes as many words as pd_count says, so -pdc must come earlier. "-pdc 2 -pdid 4 5"
            // stores 4 and 5; without -pdc no id is taken and the word after -pdid is parsed as an
            // option.
            ++i;
            for (int k = 0; k < ids; ++k, ++i) {
                if (i >= count) {
                    line(parse.out, "Missing argument for -pdc");
                    return parse;
                }
                o.pd_ids[k] = static_cast<uint16_t>(strtol32(words[i]));
            }
        } else {
            // An unknown word refuses the line without adding any text of its own; the caller sees
            // only the -1.
            return parse;
        }
    }
    // Reached only when no word was refused.
    parse.result = 0;
    return parse;
}

}  // namespace orvix_app::raid
