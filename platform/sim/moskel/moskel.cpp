// Simulated build feature switches: "NAME=value" lines in the file named by
// MOSKEL_FEATURES (default /etc/orvix-sim/features). Blank lines and lines
// starting with '#' are ignored; a malformed line is skipped with one debug
// line. The file is read on every call, so a test may change it at any time.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <platform/moskel.h>
#include <platform/trova.h>

namespace {

constexpr const char *kDefaultPath = "/etc/orvix-sim/features";

std::string trim(const std::string &text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Finds `name` in the file; true with its value when present and well formed.
bool lookup(const char *name, int &value) {
    if (name == nullptr) {
        return false;
    }
    const char *path = std::getenv("MOSKEL_FEATURES");
    if (path == nullptr || *path == '\0') {
        path = kDefaultPath;
    }
    FILE *opened = std::fopen(path, "re");
    if (opened == nullptr) {
        return false;
    }
    // Closed however the loop ends, also when a string cannot grow.
    std::unique_ptr<FILE, int (*)(FILE *)> file(opened, std::fclose);
    bool found = false;
    std::string line;
    int number = 0;
    for (int c = 0; c != EOF;) {
        line.clear();
        while ((c = std::fgetc(file.get())) != EOF && c != '\n') {
            line.push_back(static_cast<char>(c));
        }
        ++number;
        std::string text = trim(line);
        if (text.empty() || text[0] == '#') {
            continue;
        }
        size_t eq = text.find('=');
        std::string key = eq == std::string::npos ? std::string() : trim(text.substr(0, eq));
        std::string raw = eq == std::string::npos ? std::string() : trim(text.substr(eq + 1));
        char *end = raw.data();
        errno = 0;
        long parsed = raw.empty() ? 0 : std::strtol(raw.c_str(), &end, 0);
        if (key.empty() || raw.empty() || *end != '\0' || errno == ERANGE || parsed < INT_MIN ||
            parsed > INT_MAX) {
            IDBG_LINUXAPP_Runtime_DbgOut(TROVA_LEVEL_TRACE,
                                         "[%s:%d]skipping malformed line %d of %s\n", "moskel",
                                         __LINE__, number, path);
            continue;
        }
        if (key == name) {
            value = static_cast<int>(parsed);
            found = true;  // the last definition wins
        }
    }
    return found;
}

}  // namespace

// No exception leaves a C function: out of memory, a feature reads as unset.
extern "C" int IsFeatureEnabled(const char *macro_name) {
    int value = 0;
    try {
        return lookup(macro_name, value) ? value : 0;
    } catch (...) {
        return 0;
    }
}

extern "C" int GetMacrodefine_getint(const char *macro_name, int default_value) {
    int value = 0;
    try {
        return lookup(macro_name, value) ? value : default_value;
    } catch (...) {
        return default_value;
    }
}
