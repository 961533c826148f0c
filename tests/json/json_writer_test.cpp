// The JSON writer: separators in nested documents, numbers at the edges of
// their ranges, and strings that stay valid JSON whatever bytes they hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "json_writer.h"

using orvix_app::append_json_string;
using orvix_app::JsonWriter;

namespace {

// The chain passes the places where a comma is easily doubled or lost: the first member after an
// opening brace, a value right after its key, a second object after a closed one, and a member
// after an empty array. enum_field writes an object of code and name, and a null name pointer
// becomes a JSON null, as for code 9.
TEST(JsonWriter, NestedDocumentHasOneSeparatorBetweenMembers) {
    JsonWriter w;
    w.begin_object()
        .field("command", "getPhyDrvInfo")
        .field("ok", true)
        .key("items")
        .begin_array()
        .begin_object()
        .field("id", int32_t{3})
        .enum_field("state", 6, "ONLINE")
        .end_object()
        .begin_object()
        .field("id", int32_t{4})
        .field("ok", false)
        .end_object()
        .end_array()
        .key("empty")
        .begin_array()
        .end_array()
        .key("none")
        .null()
        .enum_field("type", 9, nullptr)
        .end_object();
    EXPECT_EQ(w.text(),
              R"({"command":"getPhyDrvInfo","ok":true,"items":[{"id":3,"state":{"code":6,)"
              R"("name":"ONLINE"}},{"id":4,"ok":false}],"empty":[],"none":null,)"
              R"("type":{"code":9,"name":null}})");
}

// UINT32_MAX must come out as 4294967295 and not -1, so signed and unsigned values have to stay
// apart. The 64-bit limits would lose digits if they went through a double.
TEST(JsonWriter, NumbersKeepTheirFullRange) {
    JsonWriter w;
    w.begin_array()
        .value(INT32_MIN)
        .value(UINT32_MAX)
        .value(INT64_MIN)
        .value(UINT64_MAX)
        .value(int32_t{0})
        .end_array();
    EXPECT_EQ(w.text(), "[-2147483648,4294967295,-9223372036854775808,18446744073709551615,0]");
}

// The input is a std::string because it may hold zero bytes. The wanted text can be a C string,
// since a zero byte is written as an escape.
struct StringCase {
    std::string in;
    const char *want;
};

// A bad sequence is escaped byte by byte with each byte's own value, so e0 80 af gives three
// escapes. It must not swallow what follows: after a lone c3 the bracket stays plain text.
TEST(JsonString, EscapesControlsAndKeepsEveryByteOfInvalidUtf8) {
    const StringCase cases[] = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\t", R"("\n\t")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},         // valid 2-byte
        {"\xe2\x82\xac", "\"\xe2\x82\xac\""},                   // valid 3-byte
        {"\xf0\x9f\x92\xbe", "\"\xf0\x9f\x92\xbe\""},           // valid 4-byte
        {"\xff\xfe", R"("\u00ff\u00fe")"},                      // never UTF-8
        {"\xc3", R"("\u00c3")"},                                // cut at the end
        {"\xc3(", R"("\u00c3(")"},                              // bad continuation
        {"\xc0\xaf", R"("\u00c0\u00af")"},                      // overlong
        {"\xe0\x80\xaf", R"("\u00e0\u0080\u00af")"},            // overlong 3-byte
        {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},            // surrogate
        {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},  // above U+10FFFF
        {"ok\x80ok", R"("ok\u0080ok")"},                        // lone continuation
    };
    for (const auto &c : cases) {
        // append_json_string adds to the end of its target, so each case needs a fresh string.
        std::string out;
        append_json_string(out, c.in);
        EXPECT_EQ(out, c.want) << "input of " << c.in.size() << " bytes";
    }
}

}  // namespace
