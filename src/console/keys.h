// SPDX-License-Identifier: GPL-3.0-or-later
// Key strings and the decoder that makes them from a terminal's input bytes.
//
// A key string is empty (no key), one byte (an ordinary key), or two bytes, 0
// and a PC scan code (an extended key). The decoder is incremental and takes
// the time as an input, so tests feed bytes and a clock instead of sleeping:
// a lone Escape becomes key 27 once `escapeCutOff` has passed without the rest
// of a sequence.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace console {

namespace keys {
// The one table of extended key strings the screens compare against.
inline constexpr std::string_view altD{"\0\x20", 2};
inline constexpr std::string_view altM{"\0\x32", 2};
inline constexpr std::string_view altL{"\0\x26", 2};
inline constexpr std::string_view altX{"\0\x2d", 2};
inline constexpr std::string_view altS{"\0\x1f", 2};
inline constexpr std::string_view altF{"\0\x21", 2};
inline constexpr std::string_view f1{"\0\x3b", 2};
inline constexpr std::string_view f2{"\0\x3c", 2};
inline constexpr std::string_view f3{"\0\x3d", 2};
inline constexpr std::string_view f4{"\0\x3e", 2};
inline constexpr std::string_view f5{"\0\x3f", 2};
inline constexpr std::string_view f6{"\0\x40", 2};
inline constexpr std::string_view f7{"\0\x41", 2};
inline constexpr std::string_view f8{"\0\x42", 2};
inline constexpr std::string_view f9{"\0\x43", 2};
inline constexpr std::string_view f10{"\0\x44", 2};
inline constexpr std::string_view up{"\0\x48", 2};
inline constexpr std::string_view down{"\0\x50", 2};
inline constexpr std::string_view left{"\0\x4b", 2};
inline constexpr std::string_view right{"\0\x4d", 2};
inline constexpr std::string_view home{"\0\x47", 2};
inline constexpr std::string_view end{"\0\x4f", 2};
inline constexpr std::string_view pageUp{"\0\x49", 2};
inline constexpr std::string_view pageDown{"\0\x51", 2};
inline constexpr std::string_view insert{"\0\x52", 2};
inline constexpr std::string_view del{"\0\x53", 2};
inline constexpr std::string_view enter{"\r", 1};
inline constexpr std::string_view backspace{"\b", 1};
inline constexpr std::string_view escape{"\x1b", 1};
inline constexpr std::string_view tab{"\t", 1};
inline constexpr std::string_view ctrlC{"\x03", 1};

// Alt with a letter (either case): 0 and the letter's PC scan code; "" for
// anything that is not an ASCII letter.
std::string alt(char letter);
// F1..F10: 0 and scan codes 59..68; "" for any other number.
std::string function(int number);
}  // namespace keys

using KeyClock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds escapeCutOff{60};

// Bytes received and not yet made into keys. `pending` only ever holds the
// start of an unfinished sequence; finished keys wait in `ready`, in order.
struct KeyDecoder {
    std::string pending;
    KeyClock::time_point lastByteAt{};
    std::deque<std::string> ready;
};

// Adds input bytes that arrived at `now` (the xterm, tmux, linux console and
// rxvt sequences for cursor, editing and function keys; ESC + letter as Alt;
// UTF-8 characters as their CP437 byte). An unfinished sequence that has
// waited `escapeCutOff` is settled first, so a lone Escape is not glued to a
// later key.
void feedBytes(KeyDecoder&, std::string_view bytes, KeyClock::time_point now);
// The next complete key string, or nothing yet. Unknown escape sequences are
// dropped whole; bytes that make no key (a UTF-8 character without a CP437
// glyph among bytes 128-255, a stray byte of a broken sequence) are dropped.
std::optional<std::string> takeKey(KeyDecoder&, KeyClock::time_point now);
// True while the decoder holds the start of a sequence that more bytes (or
// the passing of `escapeCutOff`) will settle.
bool awaitingMore(const KeyDecoder&);

}  // namespace console
