#include "core/attribute_label.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace spotwright::core {

namespace {

// Words an attribute id shortens or spells the American way, and how the operator reads them.
constexpr std::pair<std::string_view, std::string_view> WORDS[] = {
    {"color", "colour"}, {"colors", "colours"},   {"rot", "rotation"},
    {"pos", "position"}, {"temp", "temperature"}, {"dim", "dimmer"},
    {"fx", "effect"},    {"ctrl", "control"},     {"spd", "speed"},
};
constexpr std::string_view ABBREVIATIONS[] = {"ctc",  "cto", "ctb", "cmy", "rgb",
                                              "rgbw", "uv",  "led", "dmx", "xy"};

bool is_alnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string attribute_label(std::string_view attr) {
    if (std::none_of(attr.begin(), attr.end(), is_alnum)) return std::string(attr);
    std::vector<std::string> words;
    std::string word;
    const auto flush = [&] {
        if (!word.empty()) words.push_back(std::exchange(word, {}));
    };
    for (std::size_t i = 0; i < attr.size(); ++i) {
        const char c = attr[i];
        if (c == '_' || c == '-' || c == ' ') {
            flush();
            continue;
        }
        // A number after letters is a word of its own: gobo1 -> gobo 1.
        if (std::isdigit(static_cast<unsigned char>(c)) && !word.empty() &&
            std::isalpha(static_cast<unsigned char>(word.back())))
            flush();
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    flush();
    std::string label;
    for (std::string& w : words) {
        for (const auto& [short_form, long_form] : WORDS) {
            if (w == short_form) w = long_form;
        }
        if (std::find(std::begin(ABBREVIATIONS), std::end(ABBREVIATIONS), w) != std::end(ABBREVIATIONS))
            std::transform(w.begin(), w.end(), w.begin(),
                           [](char c) { return static_cast<char>(std::toupper(c)); });
        if (!label.empty()) label += ' ';
        label += w;
    }
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    return label;
}

}  // namespace spotwright::core
