// SPDX-License-Identifier: GPL-3.0-or-later
// Key strings, and the decoder from terminal input bytes to key strings.
//
// The decoder reads one unit at a time from the front of the pending bytes:
// an escape sequence, a UTF-8 character or a single byte. A unit that has not
// fully arrived stays pending until more bytes come or the cut-off passes.
#include "console/keys.h"

#include <array>
#include <charconv>

#include "console/glyphs.h"

namespace console {

namespace {

constexpr char escapeByte = '\x1b';
constexpr char csiIntroducer = '[';
constexpr char ss3Introducer = 'O';
constexpr char linuxFunctionIntroducer = '[';  // ESC [ [ A..E
constexpr char tildeFinal = '~';
// No real key sends more; a longer run of parameter bytes is garbage.
constexpr std::size_t longestSequence = 32;

// PC scan codes of the letters A..Z, for Alt with a letter.
constexpr std::array<unsigned char, 26> letterScanCodes{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
};

constexpr std::array<std::string_view, 10> functionKeys{
    keys::f1, keys::f2, keys::f3, keys::f4, keys::f5, keys::f6, keys::f7, keys::f8, keys::f9, keys::f10,
};

struct FinalKey {
    char final;
    std::string_view key;
};

// CSI sequences ending in a letter; any parameters (modifiers) are accepted.
constexpr std::array<FinalKey, 10> csiFinalKeys{{
    {'A', keys::up},
    {'B', keys::down},
    {'C', keys::right},
    {'D', keys::left},
    {'H', keys::home},
    {'F', keys::end},
    {'P', keys::f1},
    {'Q', keys::f2},
    {'R', keys::f3},
    {'S', keys::f4},
}};

// SS3 sequences: the cursor keys and F1-F4 of xterm's application modes, and
// the numeric keypad in application keypad mode.
constexpr std::array<FinalKey, 27> ss3FinalKeys{{
    {'A', keys::up}, {'B', keys::down}, {'C', keys::right}, {'D', keys::left}, {'H', keys::home},  {'F', keys::end},
    {'P', keys::f1}, {'Q', keys::f2},   {'R', keys::f3},    {'S', keys::f4},   {'M', keys::enter}, {'j', "*"},
    {'k', "+"},      {'l', ","},        {'m', "-"},         {'n', "."},        {'o', "/"},         {'p', "0"},
    {'q', "1"},      {'r', "2"},        {'s', "3"},         {'t', "4"},        {'u', "5"},         {'v', "6"},
    {'w', "7"},      {'x', "8"},        {'y', "9"},
}};

// The linux console's F1-F5: ESC [ [ A..E.
constexpr std::array<FinalKey, 5> linuxFunctionKeys{{
    {'A', keys::f1},
    {'B', keys::f2},
    {'C', keys::f3},
    {'D', keys::f4},
    {'E', keys::f5},
}};

struct NumberKey {
    int number;
    std::string_view key;
};

// ESC [ n ~ (xterm, tmux, the linux console and rxvt all use these numbers).
constexpr std::array<NumberKey, 18> tildeKeys{{
    {1, keys::home},
    {2, keys::insert},
    {3, keys::del},
    {4, keys::end},
    {5, keys::pageUp},
    {6, keys::pageDown},
    {7, keys::home},
    {8, keys::end},
    {11, keys::f1},
    {12, keys::f2},
    {13, keys::f3},
    {14, keys::f4},
    {15, keys::f5},
    {17, keys::f6},
    {18, keys::f7},
    {19, keys::f8},
    {20, keys::f9},
    {21, keys::f10},
}};

// Single bytes that stand for another key string.
constexpr std::array<NumberKey, 4> byteKeys{{
    {'\r', keys::enter},
    {'\n', keys::enter},
    {'\x7f', keys::backspace},
    {'\b', keys::backspace},
}};

// What the front of the pending bytes makes: a key, bytes to drop, or the
// start of something that needs more bytes.
struct Unit {
    enum class Kind { key, drop, incomplete } kind;
    std::size_t length = 0;
    std::string key;
};

Unit keyUnit(std::size_t length, std::string_view key) { return {Unit::Kind::key, length, std::string(key)}; }
Unit dropUnit(std::size_t length) { return {Unit::Kind::drop, length, {}}; }
Unit incompleteUnit() { return {Unit::Kind::incomplete, 0, {}}; }

template <std::size_t n>
Unit finalKeyUnit(const std::array<FinalKey, n>& table, char final, std::size_t length) {
    for (const auto& entry : table) {
        if (entry.final == final) {
            return keyUnit(length, entry.key);
        }
    }
    return dropUnit(length);
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isParameterByte(char c) { return c >= 0x30 && c <= 0x3f; }
bool isIntermediateByte(char c) { return c >= 0x20 && c <= 0x2f; }
bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7e; }

// The first number of a parameter list such as "5" or "1;5"; -1 when none.
int firstParameter(std::string_view parameters) {
    int number = -1;
    const auto* first = parameters.data();
    const auto* last = first + parameters.size();
    const auto result = std::from_chars(first, last, number);
    const bool endsWell = result.ptr == last || *result.ptr == ';';
    return result.ec == std::errc{} && endsWell ? number : -1;
}

Unit tildeUnit(std::string_view parameters, std::size_t length) {
    const int number = firstParameter(parameters);
    for (const auto& entry : tildeKeys) {
        if (entry.number == number) {
            return keyUnit(length, entry.key);
        }
    }
    return dropUnit(length);
}

// ESC [ parameters intermediates final, or ESC [ [ letter.
Unit csiUnit(std::string_view bytes) {
    const std::size_t start = 2;
    if (bytes.size() <= start) {
        return incompleteUnit();
    }
    if (bytes[start] == linuxFunctionIntroducer) {
        return bytes.size() <= start + 1 ? incompleteUnit()
                                         : finalKeyUnit(linuxFunctionKeys, bytes[start + 1], start + 2);
    }
    std::size_t at = start;
    while (at < bytes.size() && isParameterByte(bytes[at])) {
        ++at;
    }
    const std::size_t parametersEnd = at;
    while (at < bytes.size() && isIntermediateByte(bytes[at])) {
        ++at;
    }
    if (at == bytes.size()) {
        return at >= longestSequence ? dropUnit(at) : incompleteUnit();
    }
    if (!isFinalByte(bytes[at])) {
        return dropUnit(at);  // broken off by a byte that cannot be in it
    }
    const std::size_t length = at + 1;
    const auto parameters = bytes.substr(start, parametersEnd - start);
    if (parametersEnd != at) {
        return dropUnit(length);  // no key of ours has intermediate bytes
    }
    return bytes[at] == tildeFinal ? tildeUnit(parameters, length) : finalKeyUnit(csiFinalKeys, bytes[at], length);
}

// ESC O final, with optional modifier digits before the final.
Unit ss3Unit(std::string_view bytes) {
    std::size_t at = 2;
    while (at < bytes.size() && isParameterByte(bytes[at])) {
        ++at;
    }
    if (at == bytes.size()) {
        return at >= longestSequence ? dropUnit(at) : incompleteUnit();
    }
    if (!isFinalByte(bytes[at])) {
        return dropUnit(at);
    }
    return finalKeyUnit(ss3FinalKeys, bytes[at], at + 1);
}

Unit escapeUnit(std::string_view bytes) {
    if (bytes.size() == 1) {
        return incompleteUnit();
    }
    const char second = bytes[1];
    if (second == csiIntroducer) {
        return csiUnit(bytes);
    }
    if (second == ss3Introducer) {
        return ss3Unit(bytes);
    }
    if (isAsciiLetter(second)) {
        return keyUnit(2, keys::alt(second));
    }
    if (second == escapeByte) {
        return keyUnit(1, keys::escape);  // the first Escape stands alone
    }
    return dropUnit(2);
}

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// A UTF-8 character becomes its CP437 byte when that byte is one of 128-255;
// the glyphs of the control bytes are not typed as controls.
Unit utf8Unit(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    char32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return dropUnit(1);
    }
    for (std::size_t at = 1; at < length; ++at) {
        if (at == bytes.size()) {
            return incompleteUnit();
        }
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (!isContinuationByte(byte)) {
            return dropUnit(at);
        }
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    const int cp437 = cp437Of(codePoint);
    if (cp437 < 0x80) {
        return dropUnit(length);
    }
    return keyUnit(length, std::string(1, static_cast<char>(cp437)));
}

Unit byteUnit(char byte) {
    for (const auto& entry : byteKeys) {
        if (entry.number == byte) {
            return keyUnit(1, entry.key);
        }
    }
    return keyUnit(1, std::string_view(&byte, 1));
}

Unit frontUnit(std::string_view bytes) {
    if (bytes[0] == escapeByte) {
        return escapeUnit(bytes);
    }
    if (static_cast<unsigned char>(bytes[0]) >= 0x80) {
        return utf8Unit(bytes);
    }
    return byteUnit(bytes[0]);
}

// Turns every complete unit at the front of `pending` into keys.
void decodePending(KeyDecoder& decoder) {
    std::size_t at = 0;
    while (at < decoder.pending.size()) {
        const Unit unit = frontUnit(std::string_view(decoder.pending).substr(at));
        if (unit.kind == Unit::Kind::incomplete) {
            break;
        }
        if (unit.kind == Unit::Kind::key) {
            decoder.ready.push_back(unit.key);
        }
        at += unit.length;
    }
    decoder.pending.erase(0, at);
}

// An unfinished unit that has waited out the cut-off: a lone Escape is the
// Escape key, ESC O is Alt+O; anything else unfinished is dropped.
void settleStale(KeyDecoder& decoder, KeyClock::time_point now) {
    if (decoder.pending.empty() || now - decoder.lastByteAt < escapeCutOff) {
        return;
    }
    const std::string_view stale = decoder.pending;
    if (stale == keys::escape) {
        decoder.ready.emplace_back(keys::escape);
    } else if (stale.size() == 2 && stale[0] == escapeByte && stale[1] == ss3Introducer) {
        decoder.ready.push_back(keys::alt(ss3Introducer));
    }
    decoder.pending.clear();
}

}  // namespace

namespace keys {

std::string alt(char letter) {
    if (!isAsciiLetter(letter)) {
        return {};
    }
    const char upper = (letter >= 'a') ? static_cast<char>(letter - 'a' + 'A') : letter;
    const auto scanCode = letterScanCodes[static_cast<std::size_t>(upper - 'A')];
    return std::string{'\0', static_cast<char>(scanCode)};
}

std::string function(int number) {
    if (number < 1 || number > static_cast<int>(functionKeys.size())) {
        return {};
    }
    return std::string(functionKeys[static_cast<std::size_t>(number - 1)]);
}

}  // namespace keys

void feedBytes(KeyDecoder& decoder, std::string_view bytes, KeyClock::time_point now) {
    if (bytes.empty()) {
        return;
    }
    settleStale(decoder, now);
    decoder.pending += bytes;
    decoder.lastByteAt = now;
    decodePending(decoder);
}

std::optional<std::string> takeKey(KeyDecoder& decoder, KeyClock::time_point now) {
    settleStale(decoder, now);
    if (decoder.ready.empty()) {
        return std::nullopt;
    }
    std::string key = std::move(decoder.ready.front());
    decoder.ready.pop_front();
    return key;
}

bool awaitingMore(const KeyDecoder& decoder) { return !decoder.pending.empty(); }

}  // namespace console
