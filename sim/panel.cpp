// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/panel.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

namespace sim {
namespace {

// Turns lines of operator text into changes on a Radio. PanelReader::take() cuts incoming bytes
// into lines and keeps the unfinished rest between calls; applyPanelLine() splits one line into
// words and hands them, action word first, to the handler for that action. A handler checks its
// words before it writes to the Radio, then returns an empty string or the reason for refusing.
// The Radio belongs to the caller, and the two halves share no state.
constexpr std::int64_t lowestHertz = 100'000;
constexpr std::int64_t highestHertz = 30'000'000;
constexpr std::int64_t stepHertz = 10;
constexpr std::size_t frequencyDigits = 11;
// Bytes kept of one line: take() drops the rest up to the newline, so input without newlines
// cannot grow the buffer without end.
constexpr std::size_t longestLine = 256;

// The panel's mode names and the digits the radio keeps.
constexpr std::array<std::pair<std::string_view, char>, 6> modeNames{{
    {"lsb", '1'},
    {"usb", '2'},
    {"cw", '3'},
    {"fm", '4'},
    {"am", '5'},
    {"fsk", '6'},
}};

// The views point into the caller's text and are good only while it lives. A run of separators
// counts as one, and "\r" is among them, so a line ended by CR LF reads the same.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos) break;
        // The last word has no separator after it: find_first_of() gives npos, and min() turns
        // that into the line's end.
        const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        found.push_back(line.substr(start, end - start));
        at = end;
    }
    return found;
}

std::optional<std::int64_t> number(std::string_view text) {
    // from_chars() takes a minus sign but no plus, so "+10" loses its plus first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole word must be a number: "12a" stops early and a value too big for 64 bits sets the
    // error, and both give nothing.
    if (text.empty() || problem != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string elevenDigits(std::int64_t hertz) {
    std::string digits = std::to_string(hertz);
    // Pads on the left: 14074000 has 8 digits and gets 3 zeros, "00014074000".
    return std::string(frequencyDigits - std::min(frequencyDigits, digits.size()), '0') + digits;
}

std::int64_t hertzOf(const std::string& digits) {
    std::int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// Within what the radio tunes, on its 10 Hz steps.
std::optional<std::string> tuned(std::int64_t hertz) {
    if (hertz < lowestHertz || hertz > highestHertz) return std::nullopt;
    // Integer division drops the part below one step: 14074005 becomes 14074000.
    return elevenDigits(hertz / stepHertz * stepHertz);
}

std::optional<bool> onOff(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

std::string vfoLine(Radio& radio, const std::vector<std::string_view>& said) {
    if (said.size() < 2 || said.size() > 3 || (said[1] != "a" && said[1] != "b")) {
        return "vfo takes a or b, and a frequency in Hz";
    }
    const bool b = said[1] == "b";
    if (said.size() == 3) {
        const auto hertz = number(said[2]);
        const auto digits = hertz ? tuned(*hertz) : std::nullopt;
        // Leaves before the VFO or the selection is written, so a bad frequency does not switch
        // VFOs either.
        if (!digits) return "vfo: the radio tunes 100000 to 30000000 Hz";
        (b ? radio.vfoB : radio.vfoA) = *digits;
    }
    radio.function = b ? '1' : '0';
    return "";
}

std::string tuneLine(Radio& radio, const std::vector<std::string_view>& said) {
    const auto by = said.size() == 2 ? number(said[1]) : std::nullopt;
    if (!by) return "tune takes a step in Hz, e.g. +10 or -100";
    if (radio.function == '2') return "tune: the knob turns a VFO, and a memory channel is in use";
    std::string& frequency = radio.function == '1' ? radio.vfoB : radio.vfoA;
    // With "00007050000" in use, "tune +10" gives 7050010 and stores "00007050010".
    const auto digits = tuned(hertzOf(frequency) + *by);
    if (!digits) return "tune: the radio tunes 100000 to 30000000 Hz";
    frequency = *digits;
    return "";
}

std::string modeLine(Radio& radio, const std::vector<std::string_view>& said) {
    for (const auto& [name, digit] : modeNames) {
        if (said.size() == 2 && said[1] == name) {
            radio.mode = digit;
            return "";
        }
    }
    return "mode takes lsb, usb, cw, fm, am or fsk";
}

std::string memoryLine(Radio& radio, const std::vector<std::string_view>& said) {
    const auto channel = said.size() == 2 ? number(said[1]) : std::nullopt;
    if (!channel || *channel < 0 || *channel >= memoryChannels) return "mem takes a channel, 0 to 99";
    radio.channel = static_cast<int>(*channel);
    // Also puts memory in use, where the MC command sets the channel number alone.
    radio.function = '2';
    return "";
}

std::string switchLine(bool& setting, const std::vector<std::string_view>& said) {
    const auto on = said.size() == 2 ? onOff(said[1]) : std::nullopt;
    if (!on) return std::string(said[0]) + " takes on or off";
    setting = *on;
    return "";
}

std::string keyLine(Radio& radio, const std::vector<std::string_view>& said, bool down) {
    if (said.size() != 1) return std::string(said[0]) + " takes nothing more";
    // Only keying is refused; a receiver still accepts unkey.
    if (down && isReceiver(radio)) return "key: a receiver has no transmitter";
    radio.transmitting = down;
    return "";
}

}  // namespace

std::string applyPanelLine(Radio& radio, std::string_view line) {
    const std::vector<std::string_view> said = words(line);
    // words() yields no empty word, so front() has a character to read once the list is known not
    // to be empty.
    if (said.empty() || said[0].front() == '#') return "";
    const std::string_view what = said[0];
    if (what == "vfo") return vfoLine(radio, said);
    if (what == "tune") return tuneLine(radio, said);
    if (what == "mode") return modeLine(radio, said);
    if (what == "mem") return memoryLine(radio, said);
    if (what == "split") return switchLine(radio.split, said);
    if (what == "rit") return switchLine(radio.rit, said);
    if (what == "xit") return switchLine(radio.xit, said);
    if (what == "key") return keyLine(radio, said, true);
    if (what == "unkey") return keyLine(radio, said, false);
    return "unknown panel action: " + std::string(what);
}

std::vector<std::string> PanelReader::take(std::string_view bytes) {
    std::vector<std::string> lines;
    for (const char c : bytes) {
        if (c == '\n') {
            // Hands the line over and leaves the buffer empty for the next one; a bare newline
            // gives an empty line, which applyPanelLine() ignores.
            lines.push_back(std::exchange(pending_, {}));
        } else if (pending_.size() < longestLine) {
            pending_ += c;
        }
    }
    return lines;
}

}  // namespace sim
