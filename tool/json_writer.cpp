/*
 * Builds JSON text by appending to one string. Values, keys and opening brackets first go through
 * separate(), which writes the comma owed by the previous element. need_comma_ is the only state
 * besides the text, so the caller must pair each begin with its end and follow each key with one
 * value. String bytes are escaped or passed through by append_json_string, with utf8_length
 * judging those from 0x80 up.
 */
#include "json_writer.h"

#include <cinttypes>
#include <cstdio>

namespace orvix_app {

namespace {

void append_u00(std::string &out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8_length(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    // C0 and C1 could only start overlong forms, so the range begins at C2 and the overlong check
    // below needs no two-byte case.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not text.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return n;
}

}  // namespace

void append_json_string(std::string &out, std::string_view text) {
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        // Unsigned, because a signed char from 0x80 up would be negative and pass the c < 0x20
        // test.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            append_u00(out, c);
        } else if (c >= 0x80) {
            const size_t n = utf8_length(text, i);
            if (n == 0) {
                // Only this byte is consumed, so a valid sequence starting at the next one is
                // still kept.
                append_u00(out, c);
            } else {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
}

void JsonWriter::separate() {
    if (need_comma_) {
        out_ += ',';
    }
    need_comma_ = true;
}

JsonWriter &JsonWriter::begin_object() {
    separate();
    out_ += '{';
    need_comma_ = false;
    return *this;
}

JsonWriter &JsonWriter::end_object() {
    out_ += '}';
    // The closed object is an element of its parent, so a following sibling needs a comma, even
    // after an empty object.
    need_comma_ = true;
    return *this;
}

JsonWriter &JsonWriter::begin_array() {
    separate();
    out_ += '[';
    need_comma_ = false;
    return *this;
}

JsonWriter &JsonWriter::end_array() {
    out_ += ']';
    need_comma_ = true;
    return *this;
}

JsonWriter &JsonWriter::key(std::string_view name) {
    separate();
    append_json_string(out_, name);
    out_ += ':';
    // The value's own separate() would otherwise put a comma after the colon.
    need_comma_ = false;
    return *this;
}

JsonWriter &JsonWriter::value(std::string_view text) {
    separate();
    append_json_string(out_, text);
    return *this;
}

JsonWriter &JsonWriter::value(int64_t number) {
    separate();
    // The longest value, -9223372036854775808, takes 20 characters plus the terminator.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRId64, number);
    out_ += buf;
    return *this;
}

JsonWriter &JsonWriter::value(uint64_t number) {
    separate();
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRIu64, number);
    out_ += buf;
    return *this;
}

JsonWriter &JsonWriter::value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    return *this;
}

JsonWriter &JsonWriter::null() {
    separate();
    out_ += "null";
    return *this;
}

JsonWriter &JsonWriter::enum_field(std::string_view name, int64_t code, const char *code_name) {
    key(name).begin_object().field("code", code).key("name");
    // A string_view cannot be built from a null pointer, so null is sorted out before value().
    if (code_name != nullptr) {
        value(code_name);
    } else {
        null();
    }
    return end_object();
}

}  // namespace orvix_app
