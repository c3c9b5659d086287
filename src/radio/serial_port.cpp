// Reading a line-settings text such as ":4800,n,8,2".
#include "radio/serial_port.h"

#include <array>
#include <charconv>
#include <cctype>

namespace radio {

namespace {

constexpr char settingsLead = ':';
constexpr char fieldSeparator = ',';
constexpr std::size_t fieldCount = 4;
constexpr int fewestDataBits = 5;
constexpr int mostDataBits = 8;
constexpr std::string_view parityLetters = "neo";  // none, even, odd

// A whole field of decimal digits, nothing else; nothing when it is not one.
std::optional<int> number(std::string_view field) {
    int value = 0;
    const char* end = field.data() + field.size();
    const auto [stop, problem] = std::from_chars(field.data(), end, value);
    if (field.empty() || !std::isdigit(static_cast<unsigned char>(field.front())) || problem != std::errc{} ||
        stop != end) {
        return std::nullopt;
    }
    return value;
}

// The comma-separated fields after the lead; nothing unless there are exactly four.
std::optional<std::array<std::string_view, fieldCount>> fields(std::string_view text) {
    std::array<std::string_view, fieldCount> result{};
    std::size_t found = 0;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == fieldSeparator) {
            if (found == fieldCount) {
                return std::nullopt;
            }
            result[found] = text.substr(start, at - start);
            ++found;
            start = at + 1;
        }
    }
    if (found != fieldCount) {
        return std::nullopt;
    }
    return result;
}

}  // namespace

std::optional<LineSettings> parseSettings(std::string_view text) {
    if (text.empty() || text.front() != settingsLead) {
        return std::nullopt;
    }
    const auto parts = fields(text.substr(1));
    if (!parts) {
        return std::nullopt;
    }
    const auto baud = number((*parts)[0]);
    const auto dataBits = number((*parts)[2]);
    const auto stopBits = number((*parts)[3]);
    const std::string_view parity = (*parts)[1];
    const bool parityKnown =
        parity.size() == 1 &&
        parityLetters.find(static_cast<char>(std::tolower(static_cast<unsigned char>(parity.front())))) !=
            std::string_view::npos;
    if (!baud || *baud == 0 || !parityKnown || !dataBits || *dataBits < fewestDataBits ||
        *dataBits > mostDataBits || !stopBits || (*stopBits != 1 && *stopBits != 2)) {
        return std::nullopt;
    }
    LineSettings settings;
    settings.baud = *baud;
    settings.parity = static_cast<char>(std::tolower(static_cast<unsigned char>(parity.front())));
    settings.dataBits = *dataBits;
    settings.stopBits = *stopBits;
    return settings;
}

}  // namespace radio
