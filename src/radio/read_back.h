// SPDX-License-Identifier: GPL-3.0-or-later
// What proves a write: the radio's own report of the value written.
//
// A write is followed by the query whose reply shows what it set (FA;/FB;
// for a frequency, IF; for mode, split, selection and transmit); the reply
// proves the write only when it carries the written value. A write whose
// value the radio cannot report is followed by "ID;", a barrier that shows
// only that the radio took the line. Pure: texts in, verdicts out.
#pragma once

#include <string_view>

namespace radio {

// The query that follows a write: a read-back, or "ID;" where the radio
// reports nothing of the value.
std::string_view readBackQuery(std::string_view write);

// How the replies that came after a write speak of it.
enum class Proof {
    shown,       // the read-back carries the written value (or the barrier came)
    refused,     // "?;" before the read-back: the radio refused the write
    notShown,    // the read-back came and shows something else
    unanswered,  // no read-back came
};
Proof proofOf(std::string_view write, std::string_view replies);

}  // namespace radio
