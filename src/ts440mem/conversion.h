// SPDX-License-Identifier: GPL-3.0-or-later
// The three conversions of ts440mem, pure over bytes: the memory file to
// channels, channels to the memory file, CHIRP's generic CSV to channels and
// back, and the channel table for a terminal.
//
// The memory file is read with ts440ctl's own record reader and written with
// its own record writer (memory_file.h), so an import gives the file that
// ts440ctl saves from a radio holding the channels. Messages are lines of the
// form "FILE:LINE: what", without a line end.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ts440mem/channel.h"

namespace ts440mem {

// The channels of a memory file. Records that cannot be carried into the CSV
// as they are (unanswered, damaged, a transmit mode of its own) are named in
// `notes`, one line each; the channel is left out or kept without what is lost.
// When not one record is a channel's record of its half, the bytes are no
// memory file at all: `notMemoryFile` says so ("FILE: not a memory file: ...")
// and the channels and notes are to be ignored.
struct MemoryFileChannels {
    ChannelSet channels;
    std::vector<std::string> notes;
    std::string notMemoryFile;
    // Channels whose receive record is none of the channel's (unanswered,
    // damaged): what a load does with it is not known from the file.
    std::array<bool, channelCount> unreadable{};
};
MemoryFileChannels channelsOfMemoryFile(std::string_view bytes, std::string_view fileName);

// The 110 records of a radio holding these channels, CR LF, as ts440ctl saves them.
std::string memoryFileOf(const ChannelSet&);

// The header row of CHIRP's generic CSV, as this tool writes it.
inline constexpr std::string_view csvHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,RxDtcsCode,"
    "CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE";

// The header and one row per channel that holds a frequency, CR LF.
std::string csvOf(const ChannelSet&);

// The channels of a CSV file; any error leaves `channels` to be ignored. Every
// bad row is named, each with what is wrong. A good row whose channel holds
// what the radio's memory cannot (a name, a tone, DTCS, a cross mode, a power
// level, a tuning step other than the radio's 10 Hz, priority scan, an offset,
// which is kept as the split it gives) gets one line in `losses`:
//   "FILE:LINE: channel NN: tone 103.5 Hz not kept (the radio's memory has no tone)".
// `warnings` says the same once for each kind, with its rows (a row is
// numbered by the line it begins on, as a spreadsheet numbers it):
//   "FILE: tuning step 5.00 kHz not kept (the radio's memory has no tuning step): rows 2-41".
// NFM is taken as FM: the radio's only FM is narrow. Rows of nothing but
// separators and blanks are blank rows. Values from the file are echoed
// through shownValue (shown_text.h).
//
// With `skipBad`, a row only a channel the radio cannot hold (outside its
// range or 10 Hz steps, a location outside 0-99, a mode it lacks, a split
// below channel 90) is left out and named in `skipped`, one line for each
// kind with its rows; a malformed row is still an error.
struct CsvChannels {
    ChannelSet channels;
    std::vector<std::string> errors;
    std::vector<std::string> losses;
    std::vector<std::string> warnings;
    std::vector<std::string> skipped;
    // When every error is of a row that skipBad would leave out.
    bool onlyUnholdableRows = false;
};
struct CsvOptions {
    bool skipBad = false;
};
CsvChannels channelsOfCsv(std::string_view bytes, std::string_view fileName, CsvOptions = {});

// "01-06, 08, 10-43": runs of neighbouring channel numbers, in order.
std::string channelRuns(const std::vector<int>& channels);
// The channels that hold nothing, in order.
std::vector<int> emptyChannels(const ChannelSet&);

// The memory file `base` (its 110 records) with the records of the channels
// `named` holds replaced, and every other record kept byte for byte (control
// bytes aside, as a save drops them). A record missing from `base` is empty.
std::string memoryFileInto(std::string_view base, const ChannelSet& named);

// What loading `next` into a radio holding `old` does, a line a channel that
// changes: "04  changed  14.195000 USB  ->  14.200000 USB split 14.225000",
// "10  cleared  7.050000 LSB", "13  new      7.030000 CW locked out"; a
// channel unreadable in either file "12  unknown  no channel's record in
// NEW" (its note names it); then a count, or "no channel changes". LF line ends.
std::string channelDiff(const MemoryFileChannels& old, const MemoryFileChannels& next);

// An aligned table of the channels that hold a frequency, with a heading.
std::string channelTable(const ChannelSet&);

}  // namespace ts440mem
