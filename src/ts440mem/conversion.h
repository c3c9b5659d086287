// The three conversions of ts440mem, pure over bytes: the memory file to
// channels, channels to the memory file, CHIRP's generic CSV to channels and
// back, and the channel table for a terminal.
//
// The memory file is read with ts440ctl's own record reader and written with
// its own record writer (memory_file.h), so an import gives the file that
// ts440ctl saves from a radio holding the channels. Messages are lines of the
// form "FILE:LINE: what", without a line end.
#pragma once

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
// level, a tuning step other than the radio's 10 Hz, an offset, which is kept
// as the split it gives) gets one line in `losses`:
//   "FILE:LINE: channel NN: tone 103.5 Hz not kept (the radio's memory has no tone)".
// NFM is taken as FM: the radio's only FM is narrow.
struct CsvChannels {
    ChannelSet channels;
    std::vector<std::string> errors;
    std::vector<std::string> losses;
};
CsvChannels channelsOfCsv(std::string_view bytes, std::string_view fileName);

// An aligned table of the channels that hold a frequency, with a heading.
std::string channelTable(const ChannelSet&);

}  // namespace ts440mem
