// SPDX-License-Identifier: GPL-3.0-or-later
#include "ts440mem/conversion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>

#include "memory/memory_bank.h"
#include "memory/memory_file.h"
#include "memory/memory_record.h"
#include "radio/protocol.h"
#include "ts440mem/csv_text.h"
#include "ts440mem/shown_text.h"

namespace ts440mem {
namespace {

// Receive records for channels 0-99 come first, then transmit records for 90-99, so 100 + 10 =
// 110. The transmit record of channel c sits at index c + 100 - 90: channel 95 has its receive
// record at 95 and its transmit record at 105. The functions below that pair the two halves rely
// on this layout.
constexpr int recordCount = channelCount + (channelCount - firstSplitChannel);
// Written out by hand, not built from lowestHertz, highestHertz and tuningStepHertz, so a change
// to those limits must be repeated here and in the other texts that quote the range.
constexpr std::string_view rangeText = "100 kHz to 30 MHz in 10 Hz steps";

// Strips blanks and tabs only; a text of nothing else becomes empty. Callers then test with
// empty(), so a cell holding just blanks counts as no value.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string upper(std::string text) {
    // toupper is undefined for negative values, which a plain char above 127 can be, hence the
    // cast through unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// False for an empty text, so callers that allow an empty part must test for it first. Signs and
// blanks are not digits, which keeps the later stoi and stoll calls from meeting text they cannot
// parse.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string at(std::string_view fileName, int line) {
    return std::string(fileName) + ":" + std::to_string(line) + ": ";
}

// ---- the memory file

struct Record {
    std::optional<std::string> text;  // nothing: the file ended before it
    // Where reading of this record began, counted from 1; for a record the file lacks, where the
    // reading had got to.
    int line;
};

int lineAt(std::string_view bytes, std::size_t offset) {
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(offset, bytes.size()));
    return 1 + static_cast<int>(std::count(bytes.begin(), end, '\n'));
}

// Reads a fixed number of records in file order, whatever the file holds: a short file leaves the
// later ones without text, and anything after the last expected record is not looked at here.
std::array<Record, recordCount> recordsOf(std::string_view bytes) {
    std::array<Record, recordCount> records{};
    memory::MemoryFileCursor cursor{bytes};
    for (Record& record : records) {
        // Must come before the read, which moves the cursor on; afterwards the line would be that
        // of the following record.
        record.line = lineAt(bytes, cursor.next);
        record.text = memory::readMemoryRecord(cursor);
    }
    return records;
}

// Appends to a vector owned by the caller and views the caller's file name, so both must outlive
// this object.
class Notes {
public:
    Notes(std::string_view fileName, std::vector<std::string>& lines) : fileName_(fileName), lines_(lines) {}
    void add(const Record& record, int channel, std::string_view what) {
        lines_.push_back(at(fileName_, record.line) + "channel " + radio::channelLabel(channel) + ": " +
                         std::string(what));
    }

private:
    std::string_view fileName_;
    std::vector<std::string>& lines_;
};

// The record's fields when it is one reply of the half for this channel;
// otherwise a note says why it is not, ending with `consequence`.
std::optional<RecordFields> usable(const Record& record, Half half, int channel, Notes& notes,
                                   std::string_view consequence) {
    // Receive-half notes carry no prefix, so an unprefixed note about a channel concerns its main
    // record.
    const std::string which = half == Half::receive ? "" : "transmit half: ";
    if (!record.text) {
        notes.add(record, channel, which + "no record, the file ends before it; " + std::string(consequence));
        return std::nullopt;
    }
    if (record.text->empty()) {
        notes.add(record, channel,
                  which + "no reply was saved (the radio did not answer); " + std::string(consequence));
        return std::nullopt;
    }
    // The checks run from coarse to fine and stop at the first that fails, so a record gets at
    // most one note here. A returned value may still have frequency 0: that is a readable empty
    // channel, which callers must tell apart from nothing, a record that could not be used.
    const std::optional<RecordFields> fields = recordFields(*record.text, half);
    if (!fields) {
        notes.add(record, channel, which + "damaged record; " + std::string(consequence));
        return std::nullopt;
    }
    // A well-formed reply for another channel is refused and not moved to where it belongs:
    // position in the file and channel digits must agree.
    if (fields->channel != channel) {
        notes.add(record, channel,
                  which + "the record holds the reply for channel " + radio::channelLabel(fields->channel) + "; " +
                      std::string(consequence));
        return std::nullopt;
    }
    // Mode "0" passes recordFields because empty channels have it. With a frequency it would give
    // a Channel whose mode has no CHIRP name.
    if (fields->hertz != 0 && fields->modeDigit == '0') {
        notes.add(record, channel, which + "damaged record: a frequency without a mode; " + std::string(consequence));
        return std::nullopt;
    }
    // Frequency 0 is exempt here, since it marks an empty channel and is far below the tunable
    // range.
    if (fields->hertz != 0 && !tunable(fields->hertz)) {
        notes.add(record, channel,
                  which + megahertzText(fields->hertz) + " MHz is not a frequency the radio tunes (" +
                      std::string(rangeText) + "); " + std::string(consequence));
        return std::nullopt;
    }
    return fields;
}

std::string modeName(char digit) { return std::string(chirpModeName(digit)); }

// Whether any record is one well-formed reply of its half, of any channel.
bool anyChannelRecord(const std::array<Record, recordCount>& records) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The first 100 positions are receive records, so index 99 is read as a receive reply and
        // index 100, channel 90's other half, as a transmit reply.
        const Half half = i < channelCount ? Half::receive : Half::transmit;
        if (records[i].text && recordFields(*records[i].text, half)) return true;
    }
    return false;
}

// The transmit half of split channel `channel` whose receive half is `stored`.
void addTransmitHalf(const Record& record, int channel, std::optional<Channel>& stored, Notes& notes) {
    // The receive half decides whether the channel exists. This must therefore run after the
    // receive record has been handled, and a transmit half alone never creates a channel.
    if (!stored) {
        // Called even though nothing will be stored, so that a damaged or missing transmit record
        // is still noted.
        const std::optional<RecordFields> fields = usable(record, Half::transmit, channel, notes, "left out");
        if (fields && (fields->hertz != 0 || fields->lockedOut)) {
            notes.add(record, channel, "transmit half: the channel is empty; its transmit half is left out");
        }
        return;
    }
    const std::optional<RecordFields> fields =
        usable(record, Half::transmit, channel, notes, "the channel is kept without split");
    // usable has already noted the reason; the channel keeps its receive side and transmitHertz
    // stays unset.
    if (!fields) return;
    if (fields->hertz != 0) {
        stored->transmitHertz = fields->hertz;
        // Channel has a single mode, so the receive half's wins. A split with receive LSB and
        // transmit USB is exported as LSB on both, with this note as the only trace of the
        // difference.
        if (fields->modeDigit != stored->modeDigit) {
            notes.add(record, channel,
                      "transmit half: its mode " + modeName(fields->modeDigit) + " differs from the receive mode " +
                          modeName(stored->modeDigit) + "; the CSV keeps one mode, " + modeName(stored->modeDigit));
        }
    } else if (fields->modeDigit != '0') {
        notes.add(record, channel, "transmit half: a mode without a frequency; left out");
    }
    // Checked with or without a split frequency, because the transmit record carries a lockout
    // flag of its own either way.
    if (fields->lockedOut != stored->lockedOut) {
        notes.add(record, channel, "transmit half: its lockout differs; the CSV keeps the receive half's");
    }
}

// ---- CSV

struct Columns {
    // Filled by position in channelsOfCsv, and the optional members share one type, so reordering
    // them here without reordering the initialiser would swap columns with no compile error.
    std::size_t location, frequency, mode;
    std::optional<std::size_t> duplex, offset, skip;
    // What the radio's memory cannot hold, read only to say it is not kept.
    std::optional<std::size_t> name, tone, rToneFreq, cToneFreq, dtcsCode, dtcsPolarity, crossMode, tuningStep, power;
};

// Compares without regard to case or surrounding blanks and returns the first match, so a repeated
// column name later in the header is ignored.
std::optional<std::size_t> column(const std::vector<std::string>& header, std::string_view name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (upper(trimmed(header[i])) == upper(std::string(name))) return i;
    }
    return std::nullopt;
}

// A header that is one field, which split at its semicolons names a column
// CHIRP's CSV requires: a spreadsheet saved with ';' between the fields.
bool semicolonHeader(std::string_view line) {
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        const std::size_t end = line.find(';', start);
        // The piece after the last semicolon runs to the end of the line: "Location;Name;Mode"
        // gives three names. The loop leaves only after storing that last piece.
        names.emplace_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // More than one piece is required, so a one-column header such as "Location" alone is not
    // mistaken for a semicolon file.
    return names.size() > 1 && (column(names, "Location") || column(names, "Frequency") || column(names, "Mode"));
}

// A number of MHz, exact to the hertz; `wholeHertz` is false when digits
// beyond the sixth decimal are not all zero.
struct Megahertz {
    long long hertz;
    bool wholeHertz;
};

// Works on the digits as text, without floating point, so no rounding can move a frequency off its
// 10 Hz step. "14.195", "14." and ".5" are accepted; ".", signs, exponents and blanks are not.
std::optional<Megahertz> megahertz(std::string_view text) {
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || (!whole.empty() && !allDigits(whole)) ||
        (!fraction.empty() && !allDigits(fraction))) {
        return std::nullopt;
    }
    // Past 10^9 MHz the exact value does not matter: it is out of range.
    constexpr std::size_t wholeDigits = 9;
    // Leading zeros are dropped before the length test, so "0000000014" counts as two digits. When
    // the part is only zeros the search finds nothing, and min turns that into an empty view
    // instead of an out-of-range start.
    const std::string_view significant = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
    if (significant.size() > wholeDigits) return Megahertz{highestHertz * 1000, true};
    long long hertz = significant.empty() ? 0 : std::stoll(std::string(significant)) * 1'000'000;
    std::string micro(fraction.substr(0, 6));
    // Pads to exactly six digits, so the fraction reads directly as hertz: "195" becomes "195000",
    // and "14.195" gives 14,000,000 + 195,000 = 14,195,000.
    micro.resize(6, '0');
    hertz += std::stoll(micro);
    const std::string_view beyond = fraction.size() > 6 ? fraction.substr(6) : std::string_view{};
    // Extra zeros are harmless: "14.1950000" is exact, while "14.1950005" is not and is marked so
    // rather than rounded.
    const bool exact = beyond.find_first_not_of('0') == std::string_view::npos;
    return Megahertz{hertz, exact};
}

// What the radio cannot hold, one text a kind: a row of nothing else is what
// skipBad leaves out.
namespace unholdable {
// These texts also serve as grouping keys in RowGroups, which compares them as strings. Two
// problems given the same text share one line in the skipped list, so they hold no value from the
// row itself.
constexpr std::string_view outOfRange = "a frequency outside what the radio tunes (100 kHz to 30 MHz)";
constexpr std::string_view offStep = "a frequency off the radio's 10 Hz steps";
constexpr std::string_view location = "a location outside 0-99";
constexpr std::string_view lowSplit = "a transmit frequency below channel 90";
constexpr std::string_view inhibited = "transmit inhibited (duplex off)";
// A function because the list of modes is built at run time.
std::string mode() { return "a mode the radio lacks (it has " + chirpModeNames() + ")"; }
}  // namespace unholdable

// The problems of one row, each a line with the row's line; those of what
// the radio cannot hold also carry their kind.
class RowErrors {
public:
    RowErrors(std::string_view fileName, int line) : prefix_(at(fileName, line)) {}
    // Malformed: no skipping leaves this row out.
    void add(const std::string& what) {
        // The flag is set once and never cleared, so a RowErrors must be made afresh for each row.
        lines_.push_back(prefix_ + what);
        malformed_ = true;
    }
    void unholdable(const std::string& what, std::string_view kind) {
        lines_.push_back(prefix_ + what);
        kinds_.emplace_back(kind);
    }
    bool any() const { return !lines_.empty(); }
    // False for a row without problems too: skippable means that there are problems and that none
    // is malformed.
    bool skippable() const { return any() && !malformed_; }
    const std::vector<std::string>& lines() const { return lines_; }
    const std::vector<std::string>& kinds() const { return kinds_; }

private:
    std::string prefix_;
    std::vector<std::string> lines_;
    std::vector<std::string> kinds_;
    bool malformed_ = false;
};

// "2-9, 12": runs of neighbouring numbers, each written by `text`.
template <typename Text>
std::string runsOf(const std::vector<int>& numbers, Text text) {
    std::string runs;
    for (std::size_t at = 0; at < numbers.size();) {
        std::size_t end = at + 1;
        while (end < numbers.size() && numbers[end] == numbers[end - 1] + 1) ++end;
        runs += (runs.empty() ? "" : ", ") + text(numbers[at]);
        // end is one past the run, so the last number is at end - 1; a single number gets no dash.
        if (end - at > 1) runs += "-" + text(numbers[end - 1]);
        at = end;
    }
    return runs;
}

// Rows gathered under the kind of what was said about them, so each kind is
// said once: "FILE: KIND: rows 2-9, 12", kinds in the order they came.
class RowGroups {
public:
    void add(const std::string& kind, int line) {
        // A linear search keeps the groups in order of first appearance, which a map would replace
        // with alphabetical order.
        auto group = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.first == kind; });
        if (group == groups_.end()) group = groups_.insert(groups_.end(), {kind, {}});
        // A row can report the same kind twice, for example when receive and transmit frequency
        // are both out of range. Comparing with the last line is enough because rows are added in
        // file order.
        if (group->second.empty() || group->second.back() != line) group->second.push_back(line);
    }
    std::vector<std::string> lines(std::string_view fileName) const {
        std::vector<std::string> said;
        for (const auto& [kind, rows] : groups_) {
            said.push_back(std::string(fileName) + ": " + kind + ": " + (rows.size() == 1 ? "row " : "rows ") +
                           runsOf(rows, [](int row) { return std::to_string(row); }));
        }
        return said;
    }

private:
    std::vector<std::pair<std::string, std::vector<int>>> groups_;
};

// The frequency of `what` ("frequency", "transmit frequency") if it is one the radio tunes.
std::optional<long long> tunedFrequency(const std::string& text, std::string_view what, RowErrors& errors) {
    if (text.empty()) {
        errors.add("no " + std::string(what));
        return std::nullopt;
    }
    const std::optional<Megahertz> value = megahertz(text);
    if (!value) {
        errors.add(std::string(what) + " '" + shownValue(text) + "' is not a number of MHz");
        return std::nullopt;
    }
    // Tested before the range, so a value that fails both is reported once, as off the step:
    // "40.000005" is 40,000,005 Hz, which leaves 5 when divided by 10.
    if (!value->wholeHertz || value->hertz % tuningStepHertz != 0) {
        errors.unholdable(std::string(what) + " " + shownValue(text) + " MHz is not a multiple of 10 Hz",
                          unholdable::offStep);
        return std::nullopt;
    }
    if (value->hertz < lowestHertz || value->hertz > highestHertz) {
        errors.unholdable(
            std::string(what) + " " + shownValue(text) + " MHz is outside what the radio tunes (100 kHz to 30 MHz)",
            unholdable::outOfRange);
        return std::nullopt;
    }
    return value->hertz;
}

// Separates text that is no number, which is malformed, from a number the radio has no channel
// for, which skipBad may leave out. As above, nothing is returned only with an error added.
std::optional<int> location(const std::string& text, RowErrors& errors) {
    if (text.empty()) {
        errors.add("no location");
        return std::nullopt;
    }
    // A minus sign followed by digits is recognised so that "-1" is called outside 0-99 and not
    // "not a whole number".
    const bool negative = text.front() == '-' && allDigits(std::string_view(text).substr(1));
    if (!allDigits(text) && !negative) {
        errors.add("location '" + shownValue(text) + "' is not a whole number");
        return std::nullopt;
    }
    // Leading zeros do not count towards the length: "007" leaves "7" and is channel 7, "000"
    // leaves nothing and is channel 0, "100" leaves three digits and is refused. At most two
    // digits reach stoi, so it cannot overflow.
    const std::string_view digits = std::string_view(text).substr(std::min(text.find_first_not_of("-0"), text.size()));
    if (negative || digits.size() > 2) {
        errors.unholdable("location " + shownValue(text) + " is outside 0-99", unholdable::location);
        return std::nullopt;
    }
    return digits.empty() ? 0 : std::stoi(std::string(digits));
}

// A column the header lacks reads the same as an empty cell, so callers need no separate case for
// it.
std::string field(const CsvRow& row, std::optional<std::size_t> index) {
    return index && *index < row.fields.size() ? trimmed(row.fields[*index]) : std::string{};
}

// The transmit frequency a row asks for (nothing: no split), checked.
std::optional<long long> transmitOf(const CsvRow& row, const Columns& columns, std::optional<int> channel,
                                    std::optional<long long> receive, RowErrors& errors) {
    const std::string duplex = field(row, columns.duplex);
    // An Offset without a Duplex is ignored, which is how csvOf's "0.000000" for a channel without
    // split reads back as no split.
    if (duplex.empty()) return std::nullopt;
    const std::string kind = upper(duplex);
    if (kind == "OFF") {
        errors.unholdable("duplex 'off' (transmit inhibited) is not something the radio can store",
                          unholdable::inhibited);
        return std::nullopt;
    }
    if (kind != "SPLIT" && kind != "+" && kind != "-") {
        errors.add("unknown duplex '" + shownValue(duplex) + "' (split, + or - on channels 90-99, or empty)");
        return std::nullopt;
    }
    // When the location itself was bad there is no channel to judge, so this test is passed over
    // and the offset is still checked.
    if (channel && *channel < firstSplitChannel) {
        errors.unholdable("duplex " + duplex + " on channel " + radio::channelLabel(*channel) +
                              ": only channels 90-99 hold a transmit frequency",
                          unholdable::lowSplit);
        return std::nullopt;
    }
    const std::string offset = field(row, columns.offset);
    // With "split" the Offset column holds the transmit frequency itself; with + or - it holds a
    // distance from the receive frequency.
    if (kind == "SPLIT") return tunedFrequency(offset, "transmit frequency (Offset)", errors);
    const std::optional<Megahertz> shift = offset.empty() ? std::nullopt : megahertz(offset);
    if (!shift || !shift->wholeHertz) {
        errors.add("offset '" + shownValue(offset) + "' is not a number of MHz");
        return std::nullopt;
    }
    // The sum cannot be formed, and the receive frequency already has its own error, so no second
    // one is added.
    if (!receive) return std::nullopt;
    // 29.620000 with "-" and 0.1 gives 29,620,000 - 100,000 = 29,520,000 Hz. The result can go
    // negative when the offset exceeds the frequency, which the message words as "below 0".
    const long long transmit = kind == "+" ? *receive + shift->hertz : *receive - shift->hertz;
    if (!tunable(transmit)) {
        errors.unholdable("transmit frequency " + (transmit < 0 ? std::string("below 0") : megahertzText(transmit)) +
                              " MHz (frequency " + duplex + " offset) is outside what the radio tunes (" +
                              std::string(rangeText) + ")",
                          unholdable::outOfRange);
        return std::nullopt;
    }
    return transmit;
}

// ---- what the radio's memory cannot hold

struct Loss {
    // what goes into the row's own line, lacks into the closing "has no ..." clause, and kind
    // decides which rows are summed up together in the warnings.
    std::string what;   // "tone 103.5 Hz": this row's
    std::string lacks;  // "tone": the radio's memory has none
    std::string kind;   // "tone": what rows of the same loss share
};

// The tone CHIRP's Tone mode uses, as the row gives it.
std::optional<Loss> toneLoss(const CsvRow& row, const Columns& columns) {
    const std::string mode = field(row, columns.tone);
    const std::string kind = upper(mode);
    if (kind.empty()) return std::nullopt;
    const auto code = [&] {
        const std::string polarity = field(row, columns.dtcsPolarity);
        // "NN" is the ordinary polarity and is left unsaid; code 023 with "RN" reads "023 RN".
        return shownValue(field(row, columns.dtcsCode)) +
               (polarity.empty() || upper(polarity) == "NN" ? "" : " " + shownValue(polarity));
    };
    const auto hertz = [&](std::optional<std::size_t> index) {
        const std::string value = field(row, index);
        return value.empty() ? value : " " + shownValue(value) + " Hz";
    };
    if (kind == "TONE") return Loss{"tone" + hertz(columns.rToneFreq), "tone", "tone"};
    if (kind == "TSQL") return Loss{"tone squelch" + hertz(columns.cToneFreq), "tone", "tone squelch"};
    if (kind == "TSQL-R") return Loss{"reverse tone squelch" + hertz(columns.cToneFreq), "tone", "tone squelch"};
    if (kind == "DTCS") return Loss{"DTCS code " + code(), "DTCS", "DTCS code"};
    if (kind == "DTCS-R") return Loss{"reverse DTCS code " + code(), "DTCS", "DTCS code"};
    if (kind == "CROSS") return Loss{"cross tone " + shownValue(field(row, columns.crossMode)), "tone", "cross tone"};
    // An unknown tone mode is a loss and not an error: the tone is dropped in any case, so the row
    // can still be used.
    return Loss{"tone mode '" + shownValue(mode) + "'", "tone", "tone mode"};
}

// CHIRP's tuning step is in kHz; the radio tunes in its own 10 Hz steps.
bool radiosTuningStep(const std::string& text) {
    const std::optional<Megahertz> kilohertz = megahertz(text);
    // megahertz scales by a million whatever the unit, so a kHz text comes out in thousandths of a
    // hertz: "0.01" gives 10,000, which equals 10 * 1000. An empty step counts as no request.
    return text.empty() || (kilohertz && kilohertz->wholeHertz && kilohertz->hertz == tuningStepHertz * 1000);
}

bool offsetForm(const CsvRow& row, const Columns& columns) {
    const std::string duplex = field(row, columns.duplex);
    return duplex == "+" || duplex == "-";
}

// Everything of the row that its channel does not keep, in the row's order.
std::vector<Loss> lossesOf(const CsvRow& row, const Columns& columns) {
    std::vector<Loss> losses;
    if (const std::string name = field(row, columns.name); !name.empty()) {
        losses.push_back({"name '" + shownValue(name) + "'", "name", "name"});
    }
    if (auto tone = toneLoss(row, columns)) losses.push_back(*tone);
    // The transmit frequency does survive, as a split; what is lost is its expression as an
    // offset, so a later export shows "split" in place of + or -.
    if (offsetForm(row, columns)) {
        const std::string offset = field(row, columns.duplex) + shownValue(field(row, columns.offset));
        losses.push_back({"offset " + offset + " MHz", "offset", "offset"});
    }
    if (const std::string power = field(row, columns.power); !power.empty()) {
        losses.push_back({"power " + shownValue(power), "power level", "power level"});
    }
    if (const std::string step = field(row, columns.tuningStep); !radiosTuningStep(step)) {
        const std::string stepText = "tuning step " + shownValue(step) + " kHz";
        // The step is part of the kind, so rows with 5 kHz and rows with 12.5 kHz are summed up on
        // separate lines.
        losses.push_back({stepText, "tuning step", stepText});
    }
    // CHIRP's P: scan this channel first; the radio scans its memories in turn.
    if (upper(field(row, columns.skip)) == "P") {
        losses.push_back({"priority scan (Skip P)", "priority channel", "priority scan (Skip P)"});
    }
    return losses;
}

// "name 'Club', tone 103.5 Hz not kept (the radio's memory has no name or
// tone)", or nothing when the channel keeps all the row says.
std::optional<std::string> notKept(const std::vector<Loss>& losses, bool offset, std::optional<long long> transmit) {
    if (losses.empty()) return std::nullopt;
    std::string whats;
    std::vector<std::string> lacks;
    for (const Loss& loss : losses) {
        whats += (whats.empty() ? "" : ", ") + loss.what;
        if (std::find(lacks.begin(), lacks.end(), loss.lacks) == lacks.end()) lacks.push_back(loss.lacks);
    }
    std::string none;
    for (std::size_t i = 0; i < lacks.size(); ++i) {
        // Commas between the items and "or" before the last: name, tone and power level become
        // "name, tone or power level".
        none += (i == 0 ? "" : i + 1 == lacks.size() ? " or " : ", ") + lacks[i];
    }
    std::string line = whats + " not kept (the radio's memory has no " + none + ")";
    if (offset && transmit) line += "; kept as split, transmit " + megahertzText(*transmit) + " MHz";
    return line;
}

// What rows of one loss are said under, once.
std::string lossGroup(const Loss& loss) {
    // Worded apart from the others because the frequency is kept, so "not kept" would mislead.
    if (loss.lacks == "offset") return "offset kept as a split (the radio's memory has no offset)";
    return loss.kind + " not kept (the radio's memory has no " + loss.lacks + ")";
}

// The records of a memory file as they stand, 110 texts ("" for one the
// file lacks).
std::array<std::string, recordCount> recordTexts(std::string_view bytes) {
    std::array<std::string, recordCount> texts;
    memory::MemoryFileCursor cursor{bytes};
    for (std::string& text : texts) text = memory::readMemoryRecord(cursor).value_or("");
    return texts;
}

std::string memoryFileOfTexts(const std::array<std::string, recordCount>& texts) {
    memory::MemoryBank bank;
    for (int channel = 0; channel < channelCount; ++channel) {
        bank.rxReply[static_cast<std::size_t>(channel)] = texts[static_cast<std::size_t>(channel)];
    }
    for (int channel = firstSplitChannel; channel < channelCount; ++channel) {
        // txReply is indexed by channel number, not from 0, while the texts follow the file order:
        // channel 90 takes text 100 and channel 99 takes text 109.
        bank.txReply[static_cast<std::size_t>(channel)] =
            texts[static_cast<std::size_t>(channel + channelCount - firstSplitChannel)];
    }
    return memory::memoryFileContent(bank);
}

// "14.195000 USB split 14.225000 locked out"
std::string channelText(const Channel& channel) {
    // An unrecognised digit shows as "?" so that the line keeps its form.
    const std::string mode = trimmed(radio::modeText(std::string(1, channel.modeDigit)).value_or("?"));
    std::string text = megahertzText(channel.receiveHertz) + " " + mode;
    if (channel.transmitHertz) text += " split " + megahertzText(*channel.transmitHertz);
    if (channel.lockedOut) text += " locked out";
    return text;
}

}  // namespace

MemoryFileChannels channelsOfMemoryFile(std::string_view bytes, std::string_view fileName) {
    MemoryFileChannels result;
    // Writes straight into result.notes, so notes appear in channel order, with the transmit
    // half's directly after the receive half's.
    Notes notes(fileName, result.notes);
    const std::array<Record, recordCount> records = recordsOf(bytes);
    if (!anyChannelRecord(records)) {
        result.notMemoryFile = std::string(fileName) + ": not a memory file: not one of its records is a channel's (" +
                               std::to_string(recordCount) + " records like \"" +
                               receiveRecord(0, Channel{14'195'000, '2', false, std::nullopt}) + "\")";
        return result;
    }
    for (int channel = 0; channel < channelCount; ++channel) {
        const Record& record = records[static_cast<std::size_t>(channel)];
        std::optional<Channel>& stored = result.channels[static_cast<std::size_t>(channel)];
        const std::optional<RecordFields> fields = usable(record, Half::receive, channel, notes, "left out");
        // Kept apart from an empty channel: both leave the channel unset, but only here is its
        // content unknown. channelDiff relies on the difference. A damaged transmit half does not
        // set this.
        result.unreadable[static_cast<std::size_t>(channel)] = !fields;
        if (fields && fields->hertz != 0) {
            // The transmit frequency starts unset; addTransmitHalf fills it in for channels 90-99
            // when that record is usable.
            stored = Channel{fields->hertz, fields->modeDigit, fields->lockedOut, std::nullopt};
        } else if (fields && (fields->modeDigit != '0' || fields->lockedOut)) {
            notes.add(record, channel, "an empty channel with a mode or lockout of its own; exported as empty");
        }
        if (channel >= firstSplitChannel) {
            addTransmitHalf(records[static_cast<std::size_t>(channel + channelCount - firstSplitChannel)], channel,
                            stored, notes);
        }
    }
    return result;
}

// Builds the whole file from the channels alone: a channel not in the set is written in its empty
// form. To keep what a file already holds, memoryFileInto is the one to use.
std::string memoryFileOf(const ChannelSet& channels) {
    memory::MemoryBank bank;
    for (int channel = 0; channel < channelCount; ++channel) {
        bank.rxReply[static_cast<std::size_t>(channel)] =
            receiveRecord(channel, channels[static_cast<std::size_t>(channel)]);
    }
    for (int channel = firstSplitChannel; channel < channelCount; ++channel) {
        bank.txReply[static_cast<std::size_t>(channel)] =
            transmitRecord(channel, channels[static_cast<std::size_t>(channel)]);
    }
    return memory::memoryFileContent(bank);
}

std::string csvOf(const ChannelSet& channels) {
    std::string csv(csvHeader);
    csv += "\r\n";
    for (int channel = 0; channel < channelCount; ++channel) {
        const std::optional<Channel>& stored = channels[static_cast<std::size_t>(channel)];
        if (!stored) continue;
        const bool split = stored->transmitHertz.has_value();
        // Tone, DTCS and the rest: CHIRP's values for a plain channel.
        csv += csvLine({std::to_string(channel),
                        "",
                        megahertzText(stored->receiveHertz),
                        split ? "split" : "",
                        megahertzText(split ? *stored->transmitHertz : 0),
                        "",
                        "88.5",
                        "88.5",
                        "023",
                        "NN",
                        "023",
                        "Tone->Tone",
                        std::string(chirpModeName(stored->modeDigit)),
                        "0.01",
                        stored->lockedOut ? "S" : "",
                        "",
                        "",
                        "",
                        "",
                        "",
                        ""});
    }
    return csv;
}

CsvChannels channelsOfCsv(std::string_view bytes, std::string_view fileName, CsvOptions options) {
    CsvChannels result;
    const CsvTable table = readCsv(bytes);
    // A problem in the CSV syntax ends the reading at once, since the division into fields can no
    // longer be relied on.
    if (table.problem) {
        result.errors.push_back(at(fileName, table.problem->line) + table.problem->what);
        return result;
    }
    if (table.rows.empty()) {
        result.errors.push_back(at(fileName, 1) + "not a CSV file: it is empty, with no header row");
        return result;
    }
    const CsvRow& header = table.rows.front();
    const auto locationColumn = column(header.fields, "Location");
    const auto frequencyColumn = column(header.fields, "Frequency");
    const auto modeColumn = column(header.fields, "Mode");
    if (!locationColumn || !frequencyColumn || !modeColumn) {
        std::string missing;
        const std::pair<std::optional<std::size_t>, const char*> required[] = {
            {locationColumn, "Location"}, {frequencyColumn, "Frequency"}, {modeColumn, "Mode"}};
        for (const auto& [found, name] : required) {
            if (!found) missing += std::string(missing.empty() ? "" : ", ") + name;
        }
        std::string error =
            at(fileName, header.line) + "not a CHIRP CSV file: the header has no " + missing + " column";
        if (header.fields.size() == 1 && semicolonHeader(header.fields.front())) {
            error += "; the file seems to use ';' between its fields, and CHIRP's CSV uses ','";
        }
        result.errors.push_back(error);
        return result;
    }
    const auto named = [&](std::string_view name) { return column(header.fields, name); };
    // The order must match the members of Columns. Columns not found stay unset and read as empty
    // cells.
    const Columns columns{*locationColumn,    *frequencyColumn,   *modeColumn,       named("Duplex"),
                          named("Offset"),    named("Skip"),      named("Name"),     named("Tone"),
                          named("rToneFreq"), named("cToneFreq"), named("DtcsCode"), named("DtcsPolarity"),
                          named("CrossMode"), named("TStep"),     named("Power")};

    std::map<int, int> firstLine;  // location -> line it was given on
    RowGroups warnings;
    RowGroups skipped;
    bool anyMalformed = false;
    for (auto row = table.rows.begin() + 1; row != table.rows.end(); ++row) {
        // A spreadsheet's empty row: nothing but separators.
        if (std::all_of(row->fields.begin(), row->fields.end(),
                        [](const std::string& value) { return trimmed(value).empty(); })) {
            // Comes before the column count, so a row of a few separators is passed over and not
            // called too short.
            continue;
        }
        RowErrors errors(fileName, row->line);
        // Called once for a row with problems, just before moving on. With skipBad a skippable row
        // adds only its kinds to the summary and its detailed lines are dropped; otherwise the
        // lines become errors.
        const auto settle = [&] {
            if (options.skipBad && errors.skippable()) {
                for (const std::string& kind : errors.kinds()) skipped.add(kind, row->line);
                return;
            }
            anyMalformed = anyMalformed || !errors.skippable();
            result.errors.insert(result.errors.end(), errors.lines().begin(), errors.lines().end());
        };
        // Only short rows are refused, since their values may sit in the wrong columns. Extra
        // fields at the end are ignored.
        if (row->fields.size() < header.fields.size()) {
            errors.add("too few columns: " + std::to_string(row->fields.size()) + ", the header has " +
                       std::to_string(header.fields.size()));
            settle();
            continue;
        }
        const std::optional<int> channel = location(field(*row, columns.location), errors);
        if (channel) {
            // emplace leaves an existing entry alone, so a third use of a location still names the
            // first line. A location counts as taken even when its row has other problems, and a
            // later row with it is then an error.
            const auto [earlier, fresh] = firstLine.emplace(*channel, row->line);
            if (!fresh) {
                errors.add("location " + std::to_string(*channel) + " is given twice (first on line " +
                           std::to_string(earlier->second) + ")");
            }
        }
        // The checks go on after a failure, so one run reports the row's problems together and the
        // user need not fix them one at a time.
        const std::optional<long long> receive = tunedFrequency(field(*row, columns.frequency), "frequency", errors);
        const std::string modeText = field(*row, columns.mode);
        const std::optional<char> mode = modeDigitOf(modeText);
        if (modeText.empty()) {
            errors.add("no mode");
        } else if (!mode) {
            errors.unholdable("unknown mode '" + shownValue(modeText) + "' (the radio has " + chirpModeNames() + ")",
                              unholdable::mode());
        }
        const std::optional<long long> transmit = transmitOf(*row, columns, channel, receive, errors);
        const std::string skip = upper(field(*row, columns.skip));
        // "P" is let through here although the radio cannot keep it; lossesOf reports it
        // afterwards.
        if (!skip.empty() && skip != "S" && skip != "P") {
            errors.add("unknown Skip value '" + shownValue(field(*row, columns.skip)) + "' (S, P or empty)");
        }
        if (errors.any()) {
            settle();
            continue;
        }
        // channel, receive and mode can be dereferenced because each is empty only when an error
        // was added, and such rows left the loop above. A new check that returns nothing without
        // adding an error would break this.
        result.channels[static_cast<std::size_t>(*channel)] = Channel{*receive, *mode, skip == "S", transmit};
        const std::vector<Loss> losses = lossesOf(*row, columns);
        if (auto lost = notKept(losses, offsetForm(*row, columns), transmit)) {
            result.losses.push_back(at(fileName, row->line) + "channel " + radio::channelLabel(*channel) + ": " +
                                    *lost);
        }
        // The same losses are told twice: in full for each row in losses, and grouped by kind in
        // warnings.
        for (const Loss& loss : losses) warnings.add(lossGroup(loss), row->line);
    }
    result.warnings = warnings.lines(fileName);
    for (const std::string& line : skipped.lines(fileName)) result.skipped.push_back(line);
    // True when leaving rows out would clear the remaining errors. With skipBad set it stays
    // false, because any errors left then come from malformed rows.
    result.onlyUnholdableRows = !result.errors.empty() && !anyMalformed;
    return result;
}

std::string channelRuns(const std::vector<int>& channels) { return runsOf(channels, radio::channelLabel); }

// The result is ascending, as channelRuns needs to find its runs.
std::vector<int> emptyChannels(const ChannelSet& channels) {
    std::vector<int> empty;
    for (int channel = 0; channel < channelCount; ++channel) {
        if (!channels[static_cast<std::size_t>(channel)]) empty.push_back(channel);
    }
    return empty;
}

std::string memoryFileInto(std::string_view base, const ChannelSet& named) {
    std::array<std::string, recordCount> texts = recordTexts(base);
    for (int channel = 0; channel < channelCount; ++channel) {
        const std::optional<Channel>& given = named[static_cast<std::size_t>(channel)];
        // A channel missing from the set keeps its old record; it is not cleared.
        if (!given) continue;
        texts[static_cast<std::size_t>(channel)] = receiveRecord(channel, given);
        if (channel >= firstSplitChannel) {
            // Written even when the channel has no split, so a transmit frequency from the base
            // file does not survive beside the new receive record.
            texts[static_cast<std::size_t>(channel + channelCount - firstSplitChannel)] =
                transmitRecord(channel, given);
        }
    }
    return memoryFileOfTexts(texts);
}

std::string channelDiff(const MemoryFileChannels& old, const MemoryFileChannels& next) {
    std::string lines;
    int changed = 0;
    int cleared = 0;
    int added = 0;
    int unknown = 0;
    for (int channel = 0; channel < channelCount; ++channel) {
        const auto at = static_cast<std::size_t>(channel);
        const std::optional<Channel>& before = old.channels[at];
        const std::optional<Channel>& after = next.channels[at];
        const std::string label = radio::channelLabel(channel);
        // Must come before the comparison: an unreadable channel is unset, so it would otherwise
        // be listed as cleared or new. If both sides are unreadable, NEW is the one named.
        if (old.unreadable[at] || next.unreadable[at]) {
            ++unknown;
            lines += label + "  unknown  no channel's record in " + (next.unreadable[at] ? "NEW" : "OLD") + "\n";
            continue;
        }
        // Compares frequency, mode, lockout and split together, so a difference in any one counts
        // as a change; two empty channels are equal.
        if (before == after) continue;
        if (before && after) {
            ++changed;
            lines += label + "  changed  " + channelText(*before) + "  ->  " + channelText(*after) + "\n";
        } else if (before) {
            ++cleared;
            lines += label + "  cleared  " + channelText(*before) + "\n";
        } else {
            ++added;
            lines += label + "  new      " + channelText(*after) + "\n";
        }
    }
    // Unknown channels stay out of the total and are appended separately: two changed, one cleared
    // and one unknown give "3 channels change: 2 changed, 1 cleared, 0 new; 1 unknown".
    const int total = changed + cleared + added;
    std::string count = total == 0
                            ? std::string("no channel changes")
                            : std::to_string(total) + (total == 1 ? " channel changes: " : " channels change: ") +
                                  std::to_string(changed) + " changed, " + std::to_string(cleared) + " cleared, " +
                                  std::to_string(added) + " new";
    if (unknown > 0) count += "; " + std::to_string(unknown) + " unknown";
    return lines + count + "\n";
}

std::string channelTable(const ChannelSet& channels) {
    std::string table = "Ch  Receive MHz  Mode  Transmit MHz  Lockout\n";
    for (int channel = 0; channel < channelCount; ++channel) {
        const std::optional<Channel>& stored = channels[static_cast<std::size_t>(channel)];
        if (!stored) continue;
        const std::string label = trimmed(radio::modeText(std::string(1, stored->modeDigit)).value_or(""));
        char line[96];
        // The widths match the heading: 11 for "Receive MHz", 4 for "Mode", 12 for "Transmit MHz".
        // The c_str() pointers belong to temporaries that live until this call ends, so they must
        // not be moved out into variables. snprintf cuts a longer line at the buffer's size.
        std::snprintf(line, sizeof line, "%s  %11s  %-4s  %12s  %s", radio::channelLabel(channel).c_str(),
                      megahertzText(stored->receiveHertz).c_str(), label.c_str(),
                      stored->transmitHertz ? megahertzText(*stored->transmitHertz).c_str() : "",
                      stored->lockedOut ? "locked out" : "");
        std::string text(line);
        // Removes the padding left when there is no transmit frequency or lockout. The channel
        // label at the start keeps the line from being emptied.
        text.erase(text.find_last_not_of(' ') + 1);
        table += text + "\n";
    }
    return table;
}

}  // namespace ts440mem
