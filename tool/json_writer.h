// A tiny JSON writer for orvix-app's --json output: one object built as text
// and written at once, no library (the tool must stay small on the BMC).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvix_app {

class JsonWriter {
  public:
    JsonWriter &begin_object();
    JsonWriter &end_object();
    JsonWriter &begin_array();
    JsonWriter &end_array();
    JsonWriter &key(std::string_view name);

    JsonWriter &value(std::string_view text);
    JsonWriter &value(const char *text) { return value(std::string_view(text)); }
    JsonWriter &value(int64_t number);
    JsonWriter &value(uint64_t number);
    JsonWriter &value(int32_t number) { return value(static_cast<int64_t>(number)); }
    JsonWriter &value(uint32_t number) { return value(static_cast<uint64_t>(number)); }
    JsonWriter &value(bool flag);
    JsonWriter &null();

    template <typename T>
    JsonWriter &field(std::string_view name, T v) {
        key(name);
        return value(v);
    }
    // An enumerated field: {"code": N, "name": "..."}; an unlisted code has
    // a null name.
    JsonWriter &enum_field(std::string_view name, int64_t code, const char *code_name);

    // The text so far; after the outermost end_object() it is one document.
    const std::string &text() const { return out_; }

  private:
    void separate();

    std::string out_;
    bool need_comma_ = false;
};

// `text` as a JSON string literal. Valid UTF-8 passes through; each byte of
// an invalid sequence becomes \u00XX (its Latin-1 reading), so record fields
// holding arbitrary bytes still give valid JSON and lose nothing.
void append_json_string(std::string &out, std::string_view text);

}  // namespace orvix_app
