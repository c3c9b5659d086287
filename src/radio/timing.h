// SPDX-License-Identifier: GPL-3.0-or-later
// The radio layer's fixed times, each named once: the pauses that give the
// radio room to answer and the limits of the handshake waits.
//
// A pause is a whole number of 2 ms steps, the unit the screens were timed
// in; the link sleeps the whole pause at once (RadioLink::pause).
#pragma once

#include <chrono>

namespace radio {

inline constexpr std::chrono::milliseconds pauseStep{2};

// After the "ID;" query.
inline constexpr std::chrono::milliseconds identifyPause = 100 * pauseStep;
// After each of the live display's queries.
inline constexpr std::chrono::milliseconds pollPause = 150 * pauseStep;
// After each memory read ("MR...").
inline constexpr std::chrono::milliseconds readPause = 80 * pauseStep;
// After each memory write ("MW...").
inline constexpr std::chrono::milliseconds writePause = 200 * pauseStep;

// Under reply pacing: how much longer than its pause (and the link delay)
// an answer is still waited for while the radio has been answering, so that
// a slow link needs no --link-delay for its reads; it costs nothing when the
// answer comes in time. After an answer missed, none, until one comes again.
inline constexpr std::chrono::milliseconds replyGrace{500};
// How long a query whose reply has not come is still owed one (a shared
// line): a radio that dropped it costs the next such query its answer for
// at most this long.
inline constexpr std::chrono::milliseconds owedHorizon{5000};

// How long the handshake's opening line (DSR, or CTS under cts) may take to
// come up after opening, and the lines it asks for (or room
// in the transmit queue) before a byte is sent.
inline constexpr std::chrono::milliseconds openLineTimeout{10000};
inline constexpr std::chrono::milliseconds handshakeTimeout{1000};

}  // namespace radio
