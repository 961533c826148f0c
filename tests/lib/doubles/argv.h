// The program name and the words after it as main() receives them.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace doubles {

class Argv {
  public:
    explicit Argv(std::vector<std::string> words, std::string program = "orvix-app")
        : words_(std::move(words)) {
        words_.insert(words_.begin(), std::move(program));
        for (auto &w : words_) {
            pointers_.push_back(w.data());
        }
        pointers_.push_back(nullptr);
    }
    Argv(const Argv &) = delete;
    Argv &operator=(const Argv &) = delete;

    int argc() const { return static_cast<int>(words_.size()); }
    char **argv() { return pointers_.data(); }
    // The words after the program name, as the parsers take them.
    std::span<char *const> words() { return {pointers_.data() + 1, words_.size() - 1}; }

  private:
    std::vector<std::string> words_;
    std::vector<char *> pointers_;
};

}  // namespace doubles
