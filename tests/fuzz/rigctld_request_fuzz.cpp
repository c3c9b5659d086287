// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the control port's line splitter, parser and
// dispatcher, as one client's stream. Every line that is not blank gets an
// answer ending in LF, and nothing but the radio commands the dispatcher
// builds from checked values ever reaches the radio.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "checking_radio.h"
#include "rigctld/dispatcher.h"
#include "rigctld/request.h"

namespace {
using fuzzing::CheckingRadio;
using fuzzing::require;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckingRadio radio;
    rigctld::Session session;
    rigctld::LineSplitter splitter(64);
    splitter.feed(bytes);
    while (auto line = splitter.next()) {
        // The CR of a CR LF ending is no part of the limit.
        require(line->text.size() <= 64 || (line->text.size() == 65 && line->text.back() == '\r'));
        require(line->text.find('\n') == std::string::npos);
        const rigctld::Parsed parsed = line->overlong
                                           ? rigctld::Parsed{rigctld::Refusal{rigctld::Rprt::invalidArgument, {}}}
                                           : rigctld::parseRequest(line->text);
        auto answer = rigctld::answer(parsed, session, radio);
        // A long RIT/XIT move goes on over turns: each retry is the next turn.
        for (int turn = 0; !answer && turn < 1000; ++turn) answer = rigctld::answer(parsed, session, radio);
        require(answer.has_value());
        if (std::holds_alternative<rigctld::Blank>(parsed)) {
            require(answer->text.empty());
        } else if (!answer->close) {
            require(!answer->text.empty() && answer->text.back() == '\n');
        }
        if (answer->close) break;
    }
    return 0;
}
