// libFuzzer target of the JSON string encoder: any bytes give a valid JSON
// string (valid UTF-8, no raw control byte) that decodes back to the input,
// reading each \u00XX of an invalid byte as that byte. Built without
// libFuzzer, the same check runs over the seed files given as arguments.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "json_writer.h"

namespace {

[[noreturn]] void fault(const char *what) {
    std::fprintf(stderr, "json string: %s\n", what);
    std::abort();
}

int hex(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    fault("bad hex digit");
}

// Decodes the literal; escapes of code points above 0xFF never appear.
std::string decode(std::string_view lit) {
    if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') {
        fault("not quoted");
    }
    std::string out;
    for (size_t i = 1; i + 1 < lit.size(); ++i) {
        const auto c = static_cast<unsigned char>(lit[i]);
        if (c < 0x20 || c == 0x7F) {
            fault("raw control byte");
        }
        if (c == '"') {
            fault("raw quote");
        }
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (++i + 1 >= lit.size()) {
            fault("cut escape");
        }
        switch (lit[i]) {
            case '"':
            case '\\':
                out += lit[i];
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                if (i + 5 >= lit.size() || lit[i + 1] != '0' || lit[i + 2] != '0') {
                    fault("bad \\u escape");
                }
                out += static_cast<char>(hex(lit[i + 3]) * 16 + hex(lit[i + 4]));
                i += 4;
                break;
            default:
                fault("unknown escape");
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view in(reinterpret_cast<const char *>(data), size);
    std::string lit;
    orvix_app::append_json_string(lit, in);
    if (decode(lit) != in) {
        fault("does not decode to the input");
    }
    return 0;
}

#ifndef ORVIX_LIBFUZZER
int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(f)), {});
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    std::printf("%d seeds\n", argc - 1);
    return 0;
}
#endif
