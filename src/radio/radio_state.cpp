// SPDX-License-Identifier: GPL-3.0-or-later
// The radio's state model over the status and VFO replies.
#include "radio/radio_state.h"

#include <charconv>

#include "radio/protocol.h"

namespace radio {
namespace {

// Remembers the radio's last status and VFO replies with the time of each, so that its state can
// be told without another query. observe stores only replies that decode, and the readers give
// nothing once a reading is older than the caller's maxAge. After a write, the setters change
// digits inside the stored texts without renewing their times. A status also tells the frequency
// of the VFO it shows, so vfo chooses between two sources by age. The time points passed in must
// all come from the same clock.
constexpr int frequencyDigits = 11;

// Needs the full eleven characters: a reply cut inside the field gives nothing rather than a
// smaller number. "00014200000" gives 14200000.
std::optional<std::int64_t> digitsAt(std::string_view reply, int fieldStart) {
    const std::string digits = piece(reply, Field{fieldStart, fieldStart + frequencyDigits - 1});
    if (digits.size() != static_cast<std::size_t>(frequencyDigits)) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that is no digit without reporting an error, so
    // "0001420 000" would pass as 1420 if the end were not checked.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// 14200000 has eight digits and gets three zeros in front. It only pads, so the value must be
// non-negative and fit eleven digits, or the fixed positions after the field would shift.
std::string elevenDigits(std::int64_t hertz) {
    std::string digits = std::to_string(hertz);
    if (digits.size() < static_cast<std::size_t>(frequencyDigits)) {
        digits.insert(0, static_cast<std::size_t>(frequencyDigits) - digits.size(), '0');
    }
    return digits;
}

// Anything but "1" counts as off, including a position beyond the end of the reply.
bool flagAt(std::string_view reply, int position) { return piece(reply, position) == std::string(1, flag::on); }

}  // namespace

// Only the letters, the frequency and the selection are required. Any other part missing from a
// short reply falls back to off, '0' or an empty text.
std::optional<StatusView> StatusView::decode(std::string_view reply) {
    if (!replyMatches(reply, "IF")) return std::nullopt;
    const auto hertz = digitsAt(reply, ifReply::frequencyField);
    const auto selection = selectionOf(piece(reply, ifReply::selection));
    if (!hertz || !selection) return std::nullopt;
    StatusView view;
    view.reply = std::string(reply);
    view.hertz = *hertz;
    const std::string mode = piece(reply, ifReply::mode);
    // '0' is not in the mode table, so a missing mode digit gets no label.
    view.modeDigit = mode.empty() ? '0' : mode.front();
    view.selection = *selection;
    view.split = flagAt(reply, ifReply::split);
    view.transmitting = flagAt(reply, ifReply::transmitting);
    view.rit = flagAt(reply, ifReply::rit);
    view.xit = flagAt(reply, ifReply::xit);
    view.channel = piece(reply, ifReply::channel);
    return view;
}

std::optional<std::int64_t> vfoHertz(std::string_view reply, std::string_view letters) {
    if (!replyMatches(reply, letters)) return std::nullopt;
    return digitsAt(reply, frequencyReply::frequencyField);
}

// Keeps the text up to the first ";" and ignores what follows. A reply without ";", one that does
// not decode or one to another command leaves the earlier readings as they were.
void RadioState::observe(std::string_view command, std::string_view reply, Clock::time_point at) {
    const std::size_t end = reply.find(';');
    if (end == std::string_view::npos) return;
    const std::string_view whole = reply.substr(0, end + 1);
    if (const auto view = command == command::status ? StatusView::decode(whole) : std::nullopt) {
        status_ = Reading{std::string(whole), at};
        // The status is also kept per VFO, so a later status on the other VFO does not erase what
        // this one showed. A status on memory updates status_ alone, since its frequency belongs
        // to no VFO.
        if (view->selection == Selection::vfoA) statusOnA_ = status_;
        if (view->selection == Selection::vfoB) statusOnB_ = status_;
    } else if (command == command::vfoA && vfoHertz(whole, "FA")) {
        vfoA_ = Reading{std::string(whole), at};
    } else if (command == command::vfoB && vfoHertz(whole, "FB")) {
        vfoB_ = Reading{std::string(whole), at};
    }
}

// A reading exactly maxAge old still counts. The text is decoded anew at each call, so changes
// made by patchStatus show at once.
std::optional<StatusView> RadioState::status(Clock::time_point now, Clock::duration maxAge) const {
    if (!status_ || now - status_->at > maxAge) return std::nullopt;
    return StatusView::decode(status_->reply);
}

std::optional<std::int64_t> RadioState::vfo(Selection which, Clock::time_point now, Clock::duration maxAge) const {
    if (which == Selection::memory) return std::nullopt;
    if (const auto shown = newerStatusOn(which)) {
        if (now - shown->at > maxAge) return std::nullopt;
        // Dereferenced without a test because newerStatusOn has already decoded this same text.
        return StatusView::decode(shown->reply)->hertz;
    }
    const std::optional<Reading>& reading = which == Selection::vfoB ? vfoB_ : vfoA_;
    if (!reading || now - reading->at > maxAge) return std::nullopt;
    return vfoHertz(reading->reply, which == Selection::vfoB ? "FB" : "FA");
}

std::optional<RadioState::Reading> RadioState::newerStatusOn(Selection which) const {
    // A status shows the frequency of the VFO in use while receiving (a
    // split shows the other one while transmitting); the panel's knob, say,
    // is pushed as such a status and never as a VFO reply.
    const std::optional<Reading>& shown = which == Selection::vfoB ? statusOnB_ : statusOnA_;
    const std::optional<Reading>& read = which == Selection::vfoB ? vfoB_ : vfoA_;
    // On equal times the VFO's own reply wins over the status.
    if (!shown || (read && read->at >= shown->at)) return std::nullopt;
    const auto view = StatusView::decode(shown->reply);
    if (!view || view->transmitting) return std::nullopt;
    return shown;
}

// Overwrites characters in place, so the length and all other positions stay as they were. Eleven
// digits at position 3 need a status of at least 13 characters; without a status, or with a
// shorter one, nothing changes.
void RadioState::patchStatus(int position, std::string_view text) {
    if (!status_) return;
    const auto at = static_cast<std::size_t>(position - 1);
    if (status_->reply.size() < at + text.size()) return;
    status_->reply.replace(at, text.size(), text);
}

void RadioState::frequencySet(Selection vfo, std::int64_t hertz) {
    std::optional<Reading>& reading = vfo == Selection::vfoB ? vfoB_ : vfoA_;
    // A stored VFO reply always holds the whole eleven-digit field, as observe admits no other, so
    // this replace stays within the text. With no reading yet there is nothing to change and none
    // is made up.
    if (reading) reading->reply.replace(frequencyReply::frequencyField - 1, frequencyDigits, elevenDigits(hertz));
    // The status last shown on that VFO gives its frequency too (newerStatusOn).
    if (std::optional<Reading>& shown = vfo == Selection::vfoB ? statusOnB_ : statusOnA_; shown) {
        shown->reply.replace(ifReply::frequencyField - 1, frequencyDigits, elevenDigits(hertz));
    }
    // The current status is changed only if it shows this VFO; otherwise its frequency is the
    // other VFO's or a memory channel's.
    if (const auto view = status_ ? StatusView::decode(status_->reply) : std::nullopt; view && view->selection == vfo) {
        patchStatus(ifReply::frequencyField, elevenDigits(hertz));
    }
}

void RadioState::modeSet(char digit) { patchStatus(ifReply::mode, std::string(1, digit)); }

void RadioState::splitSet(bool on) { patchStatus(ifReply::split, std::string(1, on ? flag::on : flag::off)); }

// Saves the frequency of the VFO being left before the status is patched over. With a status on A
// at 14200000 and B read at 7100000, selecting B stores "FA00014200000;" under the status's time,
// then sets the selection to "1" and the frequency to "00007100000".
void RadioState::selected(Selection which) {
    // A status that already shows the selection is the radio's own read-back
    // of it: nothing older may be patched over it.
    if (const auto view = status_ ? StatusView::decode(status_->reply) : std::nullopt;
        view && view->selection == which) {
        return;
    }
    // The status shows the VFO in use: its frequency is that VFO's, so going
    // back to it later needs no read (not while transmitting, when a split
    // shows the other VFO).
    if (const auto view = status_ ? StatusView::decode(status_->reply) : std::nullopt;
        view && view->selection != Selection::memory && !view->transmitting) {
        const bool b = view->selection == Selection::vfoB;
        std::optional<Reading>& left = b ? vfoB_ : vfoA_;
        // A VFO reply newer than the status is kept; an older one gives way to the frequency the
        // status showed.
        if (!left || left->at <= status_->at) {
            left = Reading{std::string(b ? "FB" : "FA") + elevenDigits(view->hertz) + ";", status_->at};
        }
    }
    // The frequency shown changes with the selection; the model knows it
    // only for a VFO it has read.
    const std::optional<Reading>& reading = which == Selection::vfoB ? vfoB_ : vfoA_;
    const auto hertz = which != Selection::memory && reading
                           ? vfoHertz(reading->reply, which == Selection::vfoB ? "FB" : "FA")
                           : std::nullopt;
    patchStatus(ifReply::selection, std::string(1, selectionCharacter(which)));
    if (which == Selection::memory) {
        // A channel's frequency is not held here, so every reading is dropped, the status just
        // patched included.
        forget();
    } else if (hertz) {
        patchStatus(ifReply::frequencyField, elevenDigits(*hertz));
    } else {
        // The frequency of the new VFO is unknown, and keeping the status would pair the new
        // selection with the old VFO's frequency.
        status_.reset();
    }
}

void RadioState::transmitSet(bool on) { patchStatus(ifReply::transmitting, std::string(1, on ? flag::on : flag::off)); }

// FA and FB replies are read for their frequency only, so the mode comes from the last status seen
// on that VFO. Memory has no such status and gives nothing.
std::optional<char> RadioState::modeOf(Selection which, Clock::time_point now, Clock::duration maxAge) const {
    const std::optional<Reading>& reading = which == Selection::vfoB ? statusOnB_ : statusOnA_;
    if (which == Selection::memory || !reading || now - reading->at > maxAge) return std::nullopt;
    const std::string mode = piece(reading->reply, ifReply::mode);
    if (mode.empty()) return std::nullopt;
    return mode.front();
}

// Afterwards the readers return nothing until observe stores a new reply.
void RadioState::forget() {
    statusOnA_.reset();
    statusOnB_.reset();
    status_.reset();
    vfoA_.reset();
    vfoB_.reset();
}

}  // namespace radio
