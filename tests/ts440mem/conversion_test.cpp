// SPDX-License-Identifier: GPL-3.0-or-later
// The conversions: an import is the file the radio's own replies make, bad
// rows are each named, export leaves out (and names) what it cannot carry,
// and the two directions give each other back.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "memory/memory_bank.h"
#include "memory/memory_file.h"
#include "memory/memory_record.h"
#include "radio/protocol.h"
#include "sim/radio.h"
#include "ts440mem/conversion.h"

namespace ts440mem {
namespace {

// Pads to the eleven digits of a frequency field: 3'750'000 becomes "00003750000". Eleven is a
// minimum width, and 24 bytes hold even the longest long long with its sign and terminator.
std::string digits(long long hertz) {
    char text[24];
    std::snprintf(text, sizeof text, "%011lld", hertz);
    return text;
}

// What ts440ctl saves after Alt L has loaded these channels into the
// simulated radio and Alt M has read them back: MW lines built here from the
// channels, the radio's own replies read back.
std::string savedFromRadio(const ChannelSet& channels) {
    // The expected file comes out of the simulator's state, not out of memoryFileOf, so the two
    // sides of the comparison are built by different paths. A slip in the record layout on one
    // side alone shows up as a difference.
    sim::Radio radio;
    for (int n = 0; n < channelCount; ++n) {
        const auto& stored = channels[static_cast<std::size_t>(n)];
        if (!stored) continue;
        const std::string lockout = stored->lockedOut ? "1" : "0";
        const std::string label = radio::channelLabel(n);
        // The channel number, eleven digits, mode, lockout and four blanks stand in the order the
        // MR replies use. An empty answer is expected for a write. EXPECT is used because ASSERT
        // returns without a value and so cannot stand in a function that returns a string.
        EXPECT_EQ(
            sim::respond(radio, "MW0 " + label + digits(stored->receiveHertz) + stored->modeDigit + lockout + "    "),
            "");
        // A channel has one mode and one lockout, so the transmit half is written with those of
        // the receive half. Without a transmit frequency no MW1 is sent, and the read below gets
        // whatever the radio holds for a half that was not written.
        if (stored->transmitHertz) {
            EXPECT_EQ(sim::respond(radio, "MW1 " + label + digits(*stored->transmitHertz) + stored->modeDigit +
                                              lockout + "    "),
                      "");
        }
    }
    memory::MemoryBank bank;
    for (int n = 0; n < channelCount; ++n) bank.rxReply[n] = sim::respond(radio, "MR00" + radio::channelLabel(n));
    // Transmit halves are read for the split channels alone, 90 to 99. With the hundred receive
    // halves that makes the 110 records of the file.
    for (int n = firstSplitChannel; n < channelCount; ++n)
        bank.txReply[n] = sim::respond(radio, "MR10" + radio::channelLabel(n));
    return memory::memoryFileContent(bank);
}

// Picked for the edges: both ends of the tuning range (channels 45 and 89), each mode digit from 1
// to 6, lockout with and without split, and gaps between the channels. Several tests below spell
// out text made from these values or replace single records of them, so a change here has to be
// carried through to those expectations.
ChannelSet someChannels() {
    ChannelSet set;
    set[0] = Channel{3'750'000, '1', false, std::nullopt};
    set[9] = Channel{14'080'000, '6', false, std::nullopt};
    set[10] = Channel{5'000'000, '5', true, std::nullopt};
    // Mode digits as the export and list tests show them: 1 LSB, 2 USB, 3 CW, 4 FM, 5 AM, 6 RTTY
    // (listed as FSK).
    set[45] = Channel{lowestHertz, '3', false, std::nullopt};
    set[89] = Channel{highestHertz, '4', false, std::nullopt};
    set[90] = Channel{14'195'000, '2', false, 14'225'000};
    set[93] = Channel{7'055'010, '1', true, std::nullopt};  // a split channel used without split, locked out
    set[96] = Channel{29'620'000, '4', true, 29'520'000};
    set[99] = Channel{28'000'000, '3', false, 100'000};
    return set;
}

// Fills all the channels with values that differ from one to the next, so a record put in the
// wrong place cannot go unnoticed. Frequencies fall from 29'999'990 Hz on channel 0 to 29'900'990
// Hz on channel 99, inside the tuning range and on the 10 Hz steps.
ChannelSet everyChannel() {
    ChannelSet set;
    for (int n = 0; n < channelCount; ++n) {
        // Runs through the digits '1' to '6' and starts again: channel 5 gets '6', channel 6 gets
        // '1'.
        const char mode = static_cast<char>('1' + n % 6);
        // Transmit frequencies run from 1'000'900 Hz on channel 90 to 1'000'990 Hz on channel 99,
        // far from the receive ones, so swapped halves would show.
        const std::optional<long long> transmit =
            n >= firstSplitChannel ? std::optional<long long>(1'000'000LL + 10 * n) : std::nullopt;
        set[static_cast<std::size_t>(n)] = Channel{29'999'990LL - 1000 * n, mode, n % 7 == 0, transmit};
    }
    return set;
}

TEST(Import, WritesWhatTheRadioGivesBackForTheChannels) {
    // The empty set checks the records of unused channels, the sparse one the mix of used and
    // unused, the full one every position.
    for (const ChannelSet& channels : {ChannelSet{}, someChannels(), everyChannel()}) {
        EXPECT_EQ(memoryFileOf(channels), savedFromRadio(channels));
    }
}

TEST(Import, AnEmptyCsvGivesTheFileOfAnEmptyRadio) {
    const CsvChannels read = channelsOfCsv(std::string(csvHeader) + "\r\n", "empty.csv");
    ASSERT_TRUE(read.errors.empty());
    const std::string file = memoryFileOf(read.channels);
    // A record is 28 bytes: the 24 characters of the reply, two quotes, CR and LF. There are 110
    // of them, also when no channel is used, so a record's place in the file follows from its
    // number.
    EXPECT_EQ(file.size(), 110u * 28u);
    // The thirteen zeros of an unused channel are eleven frequency digits, the mode and the
    // lockout.
    EXPECT_EQ(file.substr(0, 28), "\"MR0 00" + std::string(13, '0') + "    ;\"\r\n");
    // Record 100 is the first transmit half, the one of channel 90.
    EXPECT_EQ(file.substr(100 * 28, 28), "\"MR1 90" + std::string(13, '0') + "    ;\"\r\n");
}

TEST(Import, AChannelRowAsCsvOfTheNewestChirp) {
    const std::string csv =
        std::string(csvHeader) +
        "\r\n96,Ten FM,29.620000,split,29.520000,,88.5,88.5,023,NN,023,Tone->Tone,FM,0.01,S,50W,rpt,,,,\r\n";
    const CsvChannels read = channelsOfCsv(csv, "new.csv");
    // The streamed front() is evaluated only when the assertion fails, that is when there is an
    // error to show. The same holds for the other assertions of this form.
    ASSERT_TRUE(read.errors.empty()) << read.errors.front();
    const std::string file = memoryFileOf(read.channels);
    // After "MR0 " come channel 96, 00029620000 Hz, mode 4 and lockout 1, the last from the S
    // under Skip.
    EXPECT_EQ(file.substr(96 * 28, 28), "\"MR0 960002962000041    ;\"\r\n");
    // The transmit half of channel n is record n + 10, here 106. It repeats mode and lockout, and
    // only "MR1" and the frequency differ.
    EXPECT_EQ(file.substr(106 * 28, 28), "\"MR1 960002952000041    ;\"\r\n");
}

// Columns are found by name: older and newer CHIRP files, any order, only
// the three that matter, names and tones ignored.
TEST(Import, FindsColumnsByHeaderName) {
    const ChannelSet expected = [] {
        ChannelSet set;
        set[5] = Channel{7'050'000, '1', false, std::nullopt};
        set[91] = Channel{7'055'000, '6', true, 7'155'000};
        return set;
    }();
    // Both files must give the same two channels. The 0.600000 in the first file's Offset has no
    // effect because its Duplex is empty. The second one starts with the UTF-8 byte order mark,
    // which must not become part of the first column's name.
    const std::vector<std::string> files{
        // CHIRP 2022 (no RxDtcsCode, CrossMode, Power)
        "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,TStep,Skip,Comment,"
        "URCALL,RPT1CALL,RPT2CALL,DVCODE\r\n"
        "5,Forty,7.050000,,0.600000,Tone,100.0,88.5,023,NN,LSB,5.00,,a comment,,,,\r\n"
        "91,,7.055000,split,7.155000,,88.5,88.5,023,NN,RTTY,5.00,S,,,,,\r\n",
        // a spreadsheet's own order, LF, quotes, lower case, blanks around values
        "\xEF\xBB\xBF"
        "Mode, frequency ,Skip,Location,Offset,Duplex\n"
        "\"lsb\",\" 7.05\",,\"5\",,\n"
        "rtty,7.055,s,91,7.155000,Split\n"};
    for (const std::string& csv : files) {
        const CsvChannels read = channelsOfCsv(csv, "in.csv");
        ASSERT_TRUE(read.errors.empty()) << read.errors.front();
        EXPECT_EQ(read.channels, expected) << csv;
    }
    // The three required columns, and a split given as an offset.
    const CsvChannels plus =
        channelsOfCsv("Location,Frequency,Mode,Duplex,Offset,Skip\n5,7.05,LSB,,,\n91,7.055,RTTY,+,0.1,S\n", "plus.csv");
    ASSERT_TRUE(plus.errors.empty()) << plus.errors.front();
    EXPECT_EQ(plus.channels, expected);
    // There is no Skip column here, and the channel comes out not locked out. 29.62 - 0.1 gives
    // 29.52 MHz.
    const CsvChannels minus = channelsOfCsv("Location,Frequency,Mode,Duplex,Offset\n96,29.62,FM,-,0.100000\n", "m.csv");
    ASSERT_TRUE(minus.errors.empty()) << minus.errors.front();
    EXPECT_EQ(minus.channels[96], (Channel{29'620'000, '4', false, 29'520'000}));
}

// One row of data and the complete list of errors it must give, in order.
struct BadRow {
    std::string row;
    std::vector<std::string> errors;
};
// googletest finds this overload through the type's namespace and uses it to show the parameter.
// The row alone is enough to tell the cases apart in a failure message.
void PrintTo(const BadRow& shown, std::ostream* out) { *out << ::testing::PrintToString(shown.row); }

class ImportRefuses : public ::testing::TestWithParam<BadRow> {};

// Each row after a good one, so its errors are on line 3.
TEST_P(ImportRefuses, NamesEveryBadRowWithItsLine) {
    const std::string csv = "Location,Frequency,Duplex,Offset,Mode,Skip\r\n1,7.04,,,CW,\r\n" + GetParam().row + "\r\n";
    // The whole list is compared, so an extra error fails as much as a missing one or a different
    // order.
    EXPECT_EQ(channelsOfCsv(csv, "bad.csv").errors, GetParam().errors);
}

// The frequency limits are tried one step outside: 0.09999 MHz is 99'990 Hz and 30.00001 MHz is
// 30'000'010 Hz. Messages quote a value from the file as it was written ("50.0 MHz"), while a
// computed one gets six decimals: 29.9 + 0.6 is shown as 30.500000. The last row shows that
// checking goes on after the first error, so one run names all that is wrong with a row.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImportRefuses,
    ::testing::Values(
        BadRow{"100,7.05,,,LSB,", {"bad.csv:3: location 100 is outside 0-99"}},
        BadRow{"-1,7.05,,,LSB,", {"bad.csv:3: location -1 is outside 0-99"}},
        BadRow{"five,7.05,,,LSB,", {"bad.csv:3: location 'five' is not a whole number"}},
        BadRow{",7.05,,,LSB,", {"bad.csv:3: no location"}},
        BadRow{"1,7.05,,,LSB,", {"bad.csv:3: location 1 is given twice (first on line 2)"}},
        BadRow{"2,0.09999,,,LSB,",
               {"bad.csv:3: frequency 0.09999 MHz is outside what the radio tunes (100 kHz to 30 MHz)"}},
        BadRow{"2,30.00001,,,LSB,",
               {"bad.csv:3: frequency 30.00001 MHz is outside what the radio tunes (100 kHz to 30 MHz)"}},
        BadRow{"2,146.52,,,FM,",
               {"bad.csv:3: frequency 146.52 MHz is outside what the radio tunes (100 kHz to 30 MHz)"}},
        BadRow{"2,14.195005,,,USB,", {"bad.csv:3: frequency 14.195005 MHz is not a multiple of 10 Hz"}},
        BadRow{"2,14.1950001,,,USB,", {"bad.csv:3: frequency 14.1950001 MHz is not a multiple of 10 Hz"}},
        BadRow{"2,14.195 MHz,,,USB,", {"bad.csv:3: frequency '14.195 MHz' is not a number of MHz"}},
        BadRow{"2,,,,USB,", {"bad.csv:3: no frequency"}},
        BadRow{"2,14.195,,,SSB,", {"bad.csv:3: unknown mode 'SSB' (the radio has LSB, USB, CW, FM, AM or RTTY)"}},
        BadRow{"2,14.195,,,,", {"bad.csv:3: no mode"}},
        BadRow{"12,14.195,split,14.225,USB,",
               {"bad.csv:3: duplex split on channel 12: only channels 90-99 hold a transmit frequency"}},
        BadRow{"12,29.62,-,0.1,FM,",
               {"bad.csv:3: duplex - on channel 12: only channels 90-99 hold a transmit frequency"}},
        BadRow{"92,14.195,split,,USB,", {"bad.csv:3: no transmit frequency (Offset)"}},
        BadRow{"92,14.195,split,50.0,USB,",
               {"bad.csv:3: transmit frequency (Offset) 50.0 MHz is outside what the radio tunes (100 kHz to 30 MHz)"}},
        BadRow{"92,29.9,+,0.6,FM,",
               {"bad.csv:3: transmit frequency 30.500000 MHz (frequency + offset) is outside what the radio tunes (100 "
                "kHz to 30 MHz in 10 Hz steps)"}},
        BadRow{"92,14.195,off,,USB,",
               {"bad.csv:3: duplex 'off' (transmit inhibited) is not something the radio can store"}},
        BadRow{"92,14.195,dup,,USB,", {"bad.csv:3: unknown duplex 'dup' (split, + or - on channels 90-99, or empty)"}},
        BadRow{"2,14.195,,,USB,L", {"bad.csv:3: unknown Skip value 'L' (S, P or empty)"}},
        BadRow{"2,14.195,,,USB", {"bad.csv:3: too few columns: 5, the header has 6"}},
        BadRow{"1,31,split,1,WFM,X",
               {"bad.csv:3: location 1 is given twice (first on line 2)",
                "bad.csv:3: frequency 31 MHz is outside what the radio tunes (100 kHz to 30 MHz)",
                "bad.csv:3: unknown mode 'WFM' (the radio has LSB, USB, CW, FM, AM or RTTY)",
                "bad.csv:3: duplex split on channel 01: only channels 90-99 hold a transmit frequency",
                "bad.csv:3: unknown Skip value 'X' (S, P or empty)"}}));

// A whole file's bytes and the single error that must be given for it, as opposed to errors about
// single rows.
struct NotCsv {
    std::string bytes;
    std::string error;
};
void PrintTo(const NotCsv& shown, std::ostream* out) { *out << ::testing::PrintToString(shown.error); }

class ImportRefusesTheFile : public ::testing::TestWithParam<NotCsv> {};

TEST_P(ImportRefusesTheFile, WithOneError) {
    // Comparing with a list of one makes sure that a file refused as a whole does not also give
    // errors for its rows.
    EXPECT_EQ(channelsOfCsv(GetParam().bytes, "f").errors, std::vector<std::string>{GetParam().error});
}

// A file holding just a byte order mark and a line end counts as empty. Missing columns are named
// together in one message, and a quote left open is reported on the line where it starts. The last
// case gives its length of 8 because it ends in a zero byte, and its literal is split so that the
// E is not read as a further hex digit of \x7F.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportRefusesTheFile,
    ::testing::Values(
        NotCsv{"", "f:1: not a CSV file: it is empty, with no header row"},
        NotCsv{"\xEF\xBB\xBF\r\n", "f:1: not a CSV file: it is empty, with no header row"},
        NotCsv{"Name,Frequency\nx,7.05\n", "f:1: not a CHIRP CSV file: the header has no Location, Mode column"},
        NotCsv{"\"MR0 000000375000010    ;\"\r\n\"MR0 01\"\r\n",
               "f:1: not a CHIRP CSV file: the header has no Location, Frequency, Mode column"},
        NotCsv{"Location,Frequency,Mode\n1,\"7.05,CW\n", "f:2: not a CSV file: a quoted field is not closed"},
        NotCsv{
            "Location;Frequency;Mode\r\n1;7.05;LSB\r\n",
            "f:1: not a CHIRP CSV file: the header has no Location, Frequency, Mode column; the file seems to use ';' "
            "between its fields, and CHIRP's CSV uses ','"},
        NotCsv{std::string("\x7F"
                           "ELF\x02\x01\x01\0",
                           8),
               "f:1: not a CSV file: it holds the control byte 0x7F"}));

TEST(Export, WritesTheChirpRowOfEachChannel) {
    const std::string csv = csvOf(someChannels());
    // The columns from Tone to CrossMode, which the radio has no values for: an empty Tone, then
    // fixed defaults. It begins with the comma that ends Offset.
    const std::string tail = ",,88.5,88.5,023,NN,023,Tone->Tone,";
    // Rows come in channel order, and unused channels get none. Offset is 0.000000 without a
    // split, and with one it holds the transmit frequency itself, not a difference. Channel 93
    // shows that a channel from 90 up is not written as split merely for its number.
    EXPECT_EQ(csv, std::string(csvHeader) + "\r\n" + "0,,3.750000,,0.000000" + tail + "LSB,0.01,,,,,,,\r\n" +
                       "9,,14.080000,,0.000000" + tail + "RTTY,0.01,,,,,,,\r\n" + "10,,5.000000,,0.000000" + tail +
                       "AM,0.01,S,,,,,,\r\n" + "45,,0.100000,,0.000000" + tail + "CW,0.01,,,,,,,\r\n" +
                       "89,,30.000000,,0.000000" + tail + "FM,0.01,,,,,,,\r\n" + "90,,14.195000,split,14.225000" +
                       tail + "USB,0.01,,,,,,,\r\n" + "93,,7.055010,,0.000000" + tail + "LSB,0.01,S,,,,,,\r\n" +
                       "96,,29.620000,split,29.520000" + tail + "FM,0.01,S,,,,,,\r\n" + "99,,28.000000,split,0.100000" +
                       tail + "CW,0.01,,,,,,,\r\n");
}

// Starts and ends with the bytes of the memory file, so whatever the CSV failed to carry would
// make the last comparison fail.
TEST(RoundTrip, ExportThenImportGivesTheFileBack) {
    for (const ChannelSet& channels : {ChannelSet{}, someChannels(), everyChannel()}) {
        const std::string file = memoryFileOf(channels);
        const MemoryFileChannels exported = channelsOfMemoryFile(file, "RXM440.MEM");
        // Files made by the importer itself must give no notes. A note here would mean that the
        // exporter objects to a record the importer writes.
        EXPECT_TRUE(exported.notes.empty()) << exported.notes.front();
        const CsvChannels imported = channelsOfCsv(csvOf(exported.channels), "x.csv");
        ASSERT_TRUE(imported.errors.empty()) << imported.errors.front();
        EXPECT_EQ(memoryFileOf(imported.channels), file);
    }
}

TEST(RoundTrip, ImportThenExportGivesTheCsvChannelsBack) {
    // The rows are out of channel order and hold a quoted comma, a lower-case mode and an offset,
    // none of which comes back in the same form.
    const std::string edited =
        "Location,Name,Frequency,Duplex,Offset,Mode,Skip,Comment\r\n"
        "3,Net,14.300,,,USB,,Sunday 9:00\r\n"
        "0,\"Eighty, low\",3.75,,,lsb,,\r\n"
        "97,Ten split,28.4,split,28.5,USB,S,\r\n"
        "98,Ten rpt,29.64,-,0.100,FM,,\r\n";
    const CsvChannels imported = channelsOfCsv(edited, "edited.csv");
    ASSERT_TRUE(imported.errors.empty()) << imported.errors.front();
    const MemoryFileChannels exported = channelsOfMemoryFile(memoryFileOf(imported.channels), "RXM440.MEM");
    EXPECT_TRUE(exported.notes.empty());
    // The channels are equal though the text is not: the export has the rows in channel order,
    // without names and comments, and with frequencies to six decimals.
    EXPECT_EQ(exported.channels, imported.channels);
    const std::string tail = ",,88.5,88.5,023,NN,023,Tone->Tone,";
    // Channel 98 went in as "-" with 0.100 and comes out as a split: 29.64 - 0.1 = 29.54 MHz. The
    // memory holds the two frequencies and not how they were given.
    EXPECT_EQ(csvOf(exported.channels),
              std::string(csvHeader) + "\r\n" + "0,,3.750000,,0.000000" + tail + "LSB,0.01,,,,,,,\r\n" +
                  "3,,14.300000,,0.000000" + tail + "USB,0.01,,,,,,,\r\n" + "97,,28.400000,split,28.500000" + tail +
                  "USB,0.01,S,,,,,,\r\n" + "98,,29.640000,split,29.540000" + tail + "FM,0.01,,,,,,,\r\n");
}

// ---- what export cannot carry

// What the radio's memory cannot hold: each row imports, and its channel
// gets one line naming what was not kept.
struct Kept {
    std::string row;
    std::string loss;  // "" for none
};
void PrintTo(const Kept& shown, std::ostream* out) { *out << ::testing::PrintToString(shown.row); }

class ImportTellsWhatIsNotKept : public ::testing::TestWithParam<Kept> {};

TEST_P(ImportTellsWhatIsNotKept, OneLinePerChannel) {
    const std::string csv = std::string(csvHeader) + "\r\n" + GetParam().row + "\r\n";
    const CsvChannels read = channelsOfCsv(csv, "c.csv");
    ASSERT_TRUE(read.errors.empty()) << read.errors.front();
    EXPECT_EQ(read.losses, GetParam().loss.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{"c.csv:2: " + GetParam().loss});
}

// Values that merely repeat defaults are no loss: the 88.5 tones count only when the Tone column
// asks for them, and a step of 0.01 or 0.010 is passed over. Neither a comment nor an Offset
// without Duplex is reported. Tone takes its value from the first tone column, TSQL from the
// second. The last row shows that several losses on one channel are joined into one line, with
// 29.62 + 0.1 given as the 29.720000 MHz now stored.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImportTellsWhatIsNotKept,
    ::testing::Values(
        Kept{"5,,7.050000,,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,LSB,0.01,,,,,,,", ""},
        Kept{"5,,7.050000,,0.600000,,88.5,88.5,023,NN,023,Tone->Tone,LSB,,,,a comment,,,,", ""},
        Kept{"5,,29.6,,,Tone,103.5,88.5,023,NN,023,Tone->Tone,FM,0.01,,,,,,,",
             "channel 05: tone 103.5 Hz not kept (the radio's memory has no tone)"},
        Kept{"5,,29.6,,,TSQL,88.5,123.0,023,NN,023,Tone->Tone,FM,0.01,,,,,,,",
             "channel 05: tone squelch 123.0 Hz not kept (the radio's memory has no tone)"},
        Kept{"5,,29.6,,,DTCS,88.5,88.5,754,RN,023,Tone->Tone,FM,0.01,,,,,,,",
             "channel 05: DTCS code 754 RN not kept (the radio's memory has no DTCS)"},
        Kept{"5,,29.6,,,Cross,88.5,88.5,023,NN,023,Tone->DTCS,FM,0.01,,,,,,,",
             "channel 05: cross tone Tone->DTCS not kept (the radio's memory has no tone)"},
        Kept{"5,Club,29.6,,,,88.5,88.5,023,NN,023,Tone->Tone,FM,0.01,,,,,,,",
             "channel 05: name 'Club' not kept (the radio's memory has no name)"},
        Kept{"5,,29.6,,,,88.5,88.5,023,NN,023,Tone->Tone,FM,0.01,,50W,,,,,",
             "channel 05: power 50W not kept (the radio's memory has no power level)"},
        Kept{"5,,29.6,,,,88.5,88.5,023,NN,023,Tone->Tone,FM,5.00,,,,,,,",
             "channel 05: tuning step 5.00 kHz not kept (the radio's memory has no tuning step)"},
        Kept{"96,,29.62,-,0.100000,,88.5,88.5,023,NN,023,Tone->Tone,FM,0.010,,,,,,,",
             "channel 96: offset -0.100000 MHz not kept (the radio's memory has no offset); kept as split, transmit "
             "29.520000 MHz"},
        Kept{"96,,29.62,split,29.52,,88.5,88.5,023,NN,023,Tone->Tone,FM,0.01,,,,,,,", ""},
        Kept{"96,Rpt,29.62,+,0.1,Tone,88.5,88.5,023,NN,023,Tone->Tone,NFM,5.00,S,High,,,,,",
             "channel 96: name 'Rpt', tone 88.5 Hz, offset +0.1 MHz, power High, tuning step 5.00 kHz not kept (the "
             "radio's memory has no name, tone, offset, power level or tuning step); kept as split, transmit 29.720000 "
             "MHz"}));

// The radio's only FM is narrow: CHIRP's NFM is that FM.
TEST(Import, TakesNfmAsFm) {
    // The second mode has blanks around it and is in lower case, as the matching of modes allows.
    // Taking NFM as FM is not listed as a loss.
    const CsvChannels read = channelsOfCsv("Location,Frequency,Mode\n7,29.6,NFM\n8,29.62, nfm \n", "n.csv");
    ASSERT_TRUE(read.errors.empty()) << read.errors.front();
    EXPECT_EQ(read.channels[7], (Channel{29'600'000, '4', false, std::nullopt}));
    EXPECT_EQ(read.channels[8], (Channel{29'620'000, '4', false, std::nullopt}));
    EXPECT_TRUE(read.losses.empty());
}

TEST(RoundTrip, AnExportLosesNothingWhenImported) {
    // Guards the defaults that export writes: if one of them were not counted as a default by
    // import, every exported file would report losses.
    EXPECT_EQ(channelsOfCsv(csvOf(everyChannel()), "e.csv").losses, std::vector<std::string>{});
}

// Takes a file apart into the texts of its records, so a test can change one of them by its
// number. fileOf puts them together again.
std::vector<std::string> recordsOf(const ChannelSet& channels) {
    const std::string file = memoryFileOf(channels);
    std::vector<std::string> records;
    memory::MemoryFileCursor cursor{file};
    for (auto text = memory::readMemoryRecord(cursor); text; text = memory::readMemoryRecord(cursor))
        records.push_back(*text);
    return records;
}

// The framing of each record is left to memory::memoryRecord, so the damage in the tests lies in a
// record's text and not in the framing around it.
std::string fileOf(const std::vector<std::string>& records) {
    std::string file;
    for (const auto& text : records) file += memory::memoryRecord(text);
    return file;
}

// One record of the file made from someChannels(), replaced by text, with what export must then
// say and drop.
struct Damage {
    const char* what;
    // Records 0 to 99 are the receive halves by channel, 100 to 109 the transmit halves of
    // channels 90 to 99.
    std::size_t record;  // 0..109
    std::string text;
    std::vector<std::string> notes;
    std::vector<int> leftOut;  // channels missing from the export
    std::vector<int> withoutSplit;
};
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.what; }

class ExportNotes : public ::testing::TestWithParam<Damage> {};

TEST_P(ExportNotes, NameEachRecordAndLeaveOutWhatCannotBeCarried) {
    const ChannelSet original = someChannels();
    std::vector<std::string> records = recordsOf(original);
    records[GetParam().record] = GetParam().text;
    const MemoryFileChannels exported = channelsOfMemoryFile(fileOf(records), "m.MEM");
    EXPECT_EQ(exported.notes, GetParam().notes);
    ChannelSet expected = original;
    for (const int n : GetParam().leftOut) expected[static_cast<std::size_t>(n)].reset();
    // Channels listed here must be used in someChannels(), since an empty one has no transmit
    // frequency to take away.
    for (const int n : GetParam().withoutSplit) expected[static_cast<std::size_t>(n)]->transmitHertz.reset();
    EXPECT_EQ(exported.channels, expected);
}

// Damage to a receive half costs the whole channel, damage to a transmit half only the split.
// Where a half merely disagrees, as in "transmit mode of its own", the receive half's value stands
// and nothing is left out. Channels 01 and 91 are unused in someChannels(), so their cases expect
// a note and no change. In "not on the 10 Hz steps" the digits after channel 00 are 00003750005,
// that is 3.750005 MHz.
INSTANTIATE_TEST_SUITE_P(
    Records, ExportNotes,
    ::testing::Values(
        Damage{"unanswered",
               10,
               "",
               {"m.MEM:11: channel 10: no reply was saved (the radio did not answer); left out"},
               {10},
               {}},
        Damage{"cut short", 9, "MR0 09000140800", {"m.MEM:10: channel 09: damaged record; left out"}, {9}, {}},
        Damage{"noise", 0, "MR0 0000000375000010    ;?;", {"m.MEM:1: channel 00: damaged record; left out"}, {0}, {}},
        Damage{"a late reply",
               0,
               "MR0 090001408000060    ;",
               {"m.MEM:1: channel 00: the record holds the reply for channel 09; left out"},
               {0},
               {}},
        Damage{"beyond 30 MHz",
               0,
               "MR0 000003100000010    ;",
               {"m.MEM:1: channel 00: 31.000000 MHz is not a frequency the radio tunes (100 kHz to 30 MHz in 10 Hz "
                "steps); left out"},
               {0},
               {}},
        Damage{"not on the 10 Hz steps",
               0,
               "MR0 000000375000510    ;",
               {"m.MEM:1: channel 00: 3.750005 MHz is not a frequency the radio tunes (100 kHz to 30 MHz in 10 Hz "
                "steps); left out"},
               {0},
               {}},
        Damage{"frequency without a mode",
               0,
               "MR0 000000375000000    ;",
               {"m.MEM:1: channel 00: damaged record: a frequency without a mode; left out"},
               {0},
               {}},
        Damage{"empty channel with a mode",
               1,
               "MR0 010000000000020    ;",
               {"m.MEM:2: channel 01: an empty channel with a mode or lockout of its own; exported as empty"},
               {},
               {}},
        Damage{"unanswered transmit half",
               100,
               "",
               {"m.MEM:101: channel 90: transmit half: no reply was saved (the radio did not answer); the channel is "
                "kept without split"},
               {},
               {90}},
        Damage{"transmit mode of its own",
               106,
               "MR1 960002952000021    ;",
               {"m.MEM:107: channel 96: transmit half: its mode USB differs from the receive mode FM; the CSV keeps "
                "one mode, FM"},
               {},
               {}},
        Damage{"transmit lockout of its own",
               100,
               "MR1 900001422500021    ;",
               {"m.MEM:101: channel 90: transmit half: its lockout differs; the CSV keeps the receive half's"},
               {},
               {}},
        Damage{"transmit half of an empty channel",
               101,
               "MR1 910000715500010    ;",
               {"m.MEM:102: channel 91: transmit half: the channel is empty; its transmit half is left out"},
               {},
               {}}));

// Bytes that hold not one channel's record are no memory file: one line,
// not a hundred notes of damaged records.
TEST(Export, WhatHoldsNoChannelRecordIsNoMemoryFile) {
    const std::string notOne =
        "m: not a memory file: not one of its records is a channel's (110 records like \"MR0 000001419500020    ;\")";
    // No bytes at all, a CSV given by mistake, binary bytes, and a file with the right number of
    // records but no answer in any of them.
    for (const std::string& bytes : {std::string(), std::string(csvHeader) + "\r\n5,,7.05,,,,,,,,,,LSB,,,,,,,,\r\n",
                                     std::string("\x7F"
                                                 "ELF garbage\n"),
                                     fileOf(std::vector<std::string>(110, ""))}) {
        const MemoryFileChannels exported = channelsOfMemoryFile(bytes, "m");
        EXPECT_EQ(exported.notMemoryFile, notOne) << bytes.substr(0, 40);
    }
    std::vector<std::string> oneWhole(110, "");
    // One whole record is enough to count as a memory file, and it may be a transmit half: record
    // 105 belongs to channel 95, whose receive half is empty here.
    oneWhole[105] = "MR1 950002952000040    ;";
    EXPECT_EQ(channelsOfMemoryFile(fileOf(oneWhole), "m").notMemoryFile, "");
}

TEST(Export, AShortFileNamesEveryMissingRecord) {
    std::vector<std::string> records = recordsOf(someChannels());
    // Keeps the hundred receive halves and cuts off all the transmit halves.
    records.resize(100);
    const MemoryFileChannels exported = channelsOfMemoryFile(fileOf(records), "short.MEM");
    // Ten notes, one for each channel from 90 to 99, although only three of them had a split.
    // ASSERT stops the test here if there are fewer, before the list is indexed.
    ASSERT_EQ(exported.notes.size(), 10u);
    EXPECT_EQ(exported.notes[0],
              "short.MEM:101: channel 90: transmit half: no record, the file ends before it; the channel is kept "
              "without split");
    EXPECT_EQ(exported.notes[9],
              "short.MEM:101: channel 99: transmit half: no record, the file ends before it; the channel is kept "
              "without split");
    // Channel 96 loses its 29.52 MHz transmit frequency but keeps what its receive half holds, the
    // lockout included.
    EXPECT_FALSE(exported.channels[96]->transmitHertz);
    EXPECT_TRUE(exported.channels[96]->lockedOut);
}

TEST(List, ShowsTransmitHalvesAndLockout) {
    // Unused channels get no line, and lines end without trailing blanks. Lockout keeps its column
    // when there is no transmit frequency, as on channels 10 and 93. Mode 6 is listed as FSK here,
    // while the CSV calls it RTTY.
    EXPECT_EQ(channelTable(someChannels()),
              "Ch  Receive MHz  Mode  Transmit MHz  Lockout\n"
              "00     3.750000  LSB\n"
              "09    14.080000  FSK\n"
              "10     5.000000  AM                  locked out\n"
              "45     0.100000  CW\n"
              "89    30.000000  FM\n"
              "90    14.195000  USB      14.225000\n"
              "93     7.055010  LSB                 locked out\n"
              "96    29.620000  FM       29.520000  locked out\n"
              "99    28.000000  CW        0.100000\n");
}

}  // namespace
}  // namespace ts440mem
