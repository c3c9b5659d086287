// Key strings and the decoder that makes them from a terminal's input bytes.
//
// A key string is empty (no key), one byte (an ordinary key), or two bytes, 0
// and a PC scan code (an extended key). The decoder is incremental and takes
// the time as an input, so tests feed bytes and a clock instead of sleeping:
// a lone Escape becomes key 27 once `escapeCutOff` has passed without the rest
// of a sequence.
#pragma once

#include <chrono>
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

// Alt with a letter (either case): 0 and the letter's PC scan code.
std::string alt(char letter);
// F1..F10: 0 and scan codes 59..68.
std::string function(int number);
}  // namespace keys

using KeyClock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds escapeCutOff{60};

// Bytes received and not yet made into keys.
struct KeyDecoder {
    std::string pending;
    KeyClock::time_point lastByteAt{};
};

// Adds input bytes that arrived at `now`.
void feedBytes(KeyDecoder&, std::string_view bytes, KeyClock::time_point now);
// The next complete key string, or nothing yet. Unknown escape sequences are
// dropped whole; bytes that make no key (a UTF-8 character without a CP437
// glyph) are dropped.
std::optional<std::string> takeKey(KeyDecoder&, KeyClock::time_point now);

}  // namespace console
