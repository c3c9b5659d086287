// SPDX-License-Identifier: GPL-3.0-or-later
// The ts440mem program itself: its commands, default file names, standard
// streams, exit statuses, and that bad input leaves the memory file as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/man_page.h"
#include "support/scratch_directory.h"
#include "ts440mem/conversion.h"

namespace ts440mem {
namespace {

using support::fileBytes;
using support::writeFile;

// What one run left behind. status is the exit status, or -1 if a signal ended the program; 126
// and 127 come from run itself, when the redirection or the exec failed.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the program in the current directory with `input` on stdin.
Outcome run(const std::vector<std::string>& args, std::string_view input = {}) {
    // Input and output go through files, not pipes, so megabytes of either cannot fill a pipe and
    // leave both processes waiting. The names are relative, so a test makes its ScratchDirectory
    // before it calls run.
    writeFile("stdin.bytes", input);
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open("stdin.bytes", O_RDONLY);
        const int out = ::open("stdout.bytes", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open("stderr.bytes", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit, not exit: the child is a copy of the test process, and exit would run its exit
        // handlers and flush its buffered output a second time.
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(126);
        // execv takes pointers to non-const char but does not change the strings. They belong to
        // args, which outlives the call, and the list has to end in a null pointer.
        std::vector<char*> argv{const_cast<char*>(TS440MEM_PROGRAM)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(TS440MEM_PROGRAM, argv.data());
        // Reached only if execv failed, since a successful one does not return.
        _exit(127);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    // Read after waitpid, when the program has ended and its output is complete.
    Outcome result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileBytes("stdout.bytes"), fileBytes("stderr.bytes")};
    // Removed so that filesHere shows what the test and the program made, not what run needed.
    for (const char* scratch : {"stdin.bytes", "stdout.bytes", "stderr.bytes"}) std::filesystem::remove(scratch);
    return result;
}

// Sorted because directory_iterator gives no fixed order. Names compare by byte, so capitals come
// first: "RXM440.MEM" before "bad.csv". Names with a leading dot are listed too, so a temporary
// file left behind would show.
std::vector<std::string> filesHere() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Two channels that between them use a name, a split and a scan skip. The name cannot be kept, so
// an import of this text warns but succeeds.
const std::string goodCsv =
    "Location,Name,Frequency,Duplex,Offset,Mode,Skip\r\n"
    "0,Eighty,3.750000,,,LSB,\r\n"
    "90,,14.195000,split,14.225000,USB,S\r\n";

// What goodCsv has to become. Frequencies are in Hz (3.750000 MHz is 3'750'000), the mode is a
// digit ('1' for LSB, '2' for USB), Skip S is the true flag, and with Duplex "split" the Offset
// column holds the transmit frequency itself.
ChannelSet goodChannels() {
    ChannelSet set;
    set[0] = Channel{3'750'000, '1', false, std::nullopt};
    set[90] = Channel{14'195'000, '2', true, 14'225'000};
    return set;
}

TEST(Program, ImportWritesRxm440MemHereByDefault) {
    support::ScratchDirectory here;
    writeFile("channels.csv", goodCsv);
    const Outcome result = run({"import", "channels.csv"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    // Rows are counted with the header as row 1, so channel 0 is row 2. The empty channels are 89
    // (01-89) and 9 (91-99), together 98.
    EXPECT_EQ(result.err,
              "channels.csv: name not kept (the radio's memory has no name): row 2\n"
              "ts440mem: 98 channels left empty, which a load clears in the radio: 01-89, 91-99 (--into FILE keeps a "
              "memory file's other channels)\n");
    EXPECT_EQ(fileBytes("RXM440.MEM"), memoryFileOf(goodChannels()));
}

TEST(Program, ImportFromStdinToAFileOrToStdout) {
    support::ScratchDirectory here;
    EXPECT_EQ(run({"import", "-", "-o", "radio.MEM"}, goodCsv).status, 0);
    EXPECT_EQ(fileBytes("radio.MEM"), memoryFileOf(goodChannels()));
    const Outcome toStdout = run({"import", "-", "-o", "-"}, goodCsv);
    EXPECT_EQ(toStdout.status, 0);
    // Compared whole: the warnings this CSV causes must go to stderr, or they would corrupt the
    // memory file on stdout.
    EXPECT_EQ(toStdout.out, memoryFileOf(goodChannels()));
}

TEST(Program, BadRowsAreAllNamedAndTheFileIsLeftAsItWas) {
    support::ScratchDirectory here;
    writeFile("RXM440.MEM", "the earlier file\r\n");
    writeFile("bad.csv", "Location,Frequency,Mode\n1,7.05,LSB\n120,7.05,LSB\n2,7.05,SSB\n");
    const Outcome result = run({"import", "bad.csv"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "bad.csv:3: location 120 is outside 0-99\n"
              "bad.csv:4: unknown mode 'SSB' (the radio has LSB, USB, CW, FM, AM or RTTY)\n"
              "ts440mem: nothing written (--skip-bad leaves out the rows the radio cannot hold)\n");
    EXPECT_EQ(fileBytes("RXM440.MEM"), "the earlier file\r\n");
    // Also shows that the refused import left no temporary file.
    EXPECT_EQ(filesHere(), (std::vector<std::string>{"RXM440.MEM", "bad.csv"}));
}

TEST(Program, AFileThatIsNotCsvIsRefused) {
    support::ScratchDirectory here;
    writeFile("RXM440.MEM", memoryFileOf(goodChannels()));
    const Outcome result = run({"import", "RXM440.MEM", "-o", "copy.MEM"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "RXM440.MEM:1: not a CHIRP CSV file: the header has no Location, Frequency, Mode column\n"
              "ts440mem: nothing written\n");
    EXPECT_FALSE(std::filesystem::exists("copy.MEM"));
}

TEST(Program, ExportAndListReadRxm440MemHereByDefault) {
    support::ScratchDirectory here;
    writeFile("RXM440.MEM", memoryFileOf(goodChannels()));
    const Outcome exported = run({"export"});
    EXPECT_EQ(exported.status, 0);
    // Compared with the library's own output, so this test covers the default name and the
    // streams; the form of the CSV is not spelt out here.
    EXPECT_EQ(exported.out, csvOf(goodChannels()));
    EXPECT_EQ(exported.err, "");
    const Outcome listed = run({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, channelTable(goodChannels()));
}

TEST(Program, ExportNamesWhatItLeavesOutOnStderr) {
    support::ScratchDirectory here;
    std::string file = memoryFileOf(goodChannels());
    // A record takes 28 bytes: 24 characters, two quotes and CR LF. An empty quoted record takes
    // its place, so the records after it keep their positions and with them their channel numbers.
    file.replace(0, 28, "\"\"\r\n");  // channel 0 did not answer
    writeFile("old.MEM", file);
    const Outcome exported = run({"export", "old.MEM"});
    EXPECT_EQ(exported.status, 0);
    EXPECT_EQ(exported.err, "old.MEM:1: channel 00: no reply was saved (the radio did not answer); left out\n");
    ChannelSet rest = goodChannels();
    rest[0].reset();
    EXPECT_EQ(exported.out, csvOf(rest));
}

const std::string tryHelp = "Try 'ts440mem --help' for more information.\n";

// A command line that must fail. errStart is compared with the whole of stderr for usage errors,
// and with just its start in RefusesWhatItCannotDo when the status is 1.
struct RefusedRun {
    std::vector<std::string> args;
    int status;
    std::string errStart;
};

TEST(Program, RefusesWhatItCannotDo) {
    support::ScratchDirectory here;
    // Status 1 is for files and their contents, status 2 for the command line. The directory is
    // empty, so a.csv does not exist; that its cases still give status 2 shows that the arguments
    // are checked before the input is looked for.
    const std::vector<RefusedRun> refusals{
        {{"export"}, 1, "ts440mem: RXM440.MEM: File not found\n"},
        {{"list", "none.MEM"}, 1, "ts440mem: none.MEM: File not found\n"},
        {{"import", "none.csv"}, 1, "ts440mem: none.csv: File not found\n"},
        {{}, 2, "ts440mem: no command given\n" + tryHelp},
        {{"convert"}, 2, "ts440mem: unknown command: convert\n" + tryHelp},
        {{"import"}, 2, "ts440mem: import needs a CSV file\n" + tryHelp},
        {{"import", "a.csv", "-o"}, 2, "ts440mem: -o needs a file name\n" + tryHelp},
        {{"import", "a.csv", "--output="}, 2, "ts440mem: --output needs a file name\n" + tryHelp},
        {{"import", "a.csv", "--output"}, 2, "ts440mem: --output needs a file name\n" + tryHelp},
        {{"import", "a.csv", "--strictly"}, 2, "ts440mem: unknown option for import: --strictly\n" + tryHelp},
        {{"import", "a.csv", "b.csv"}, 2, "ts440mem: too many arguments for import: b.csv\n" + tryHelp},
        {{"export", "a", "b"}, 2, "ts440mem: too many arguments for export\n" + tryHelp},
        {{"list", "--all"}, 2, "ts440mem: unknown option for list: --all\n" + tryHelp},
        {{"diff"}, 2, "ts440mem: diff needs two memory files, OLD and NEW\n" + tryHelp},
        {{"diff", "a", "b", "c"}, 2, "ts440mem: diff needs two memory files, OLD and NEW\n" + tryHelp},
        {{"diff", "a", "--all"}, 2, "ts440mem: unknown option for diff: --all\n" + tryHelp},
        {{"import", "a.csv", "--into"}, 2, "ts440mem: --into needs a memory file\n" + tryHelp},
        {{"import", "a.csv", "--into="}, 2, "ts440mem: --into needs a memory file\n" + tryHelp},
        {{"import", "-", "--into", "-"},
         2,
         "ts440mem: the CSV and --into cannot both be the standard input\n" + tryHelp},
    };
    for (const RefusedRun& refusal : refusals) {
        const Outcome result = run(refusal.args);
        EXPECT_EQ(result.status, refusal.status) << result.err;
        if (refusal.status == 2) {
            EXPECT_EQ(result.err, refusal.errStart) << "a usage error is its one line and the pointer to --help";
        } else {
            EXPECT_EQ(result.err.substr(0, refusal.errStart.size()), refusal.errStart);
        }
        EXPECT_EQ(result.out, "");
    }
    // Not one of the refused runs may have created a file, not even an empty output.
    EXPECT_EQ(filesHere(), std::vector<std::string>{});
}

TEST(Program, OutputOptionsInEveryForm) {
    support::ScratchDirectory here;
    writeFile("channels.csv", goodCsv);
    // The option with "=", as two arguments ahead of the input, and the short form with the name
    // attached.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", "channels.csv", "--output=a.MEM"},
          std::vector<std::string>{"import", "--output", "a.MEM", "channels.csv"},
          std::vector<std::string>{"import", "-oa.MEM", "channels.csv"}}) {
        const Outcome result = run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(fileBytes("a.MEM"), memoryFileOf(goodChannels()));
        // Removed so that the next form cannot pass on the file this one wrote.
        std::filesystem::remove("a.MEM");
    }
}

// CHIRP's limit of 64 KiB was no limit of these files: long comments, many
// columns. Only the 4 MiB bound refuses, and it refuses all, never a part.
TEST(Program, ImportReadsTheWholeInputUpToItsBound) {
    support::ScratchDirectory here;
    std::string longComments = "Location,Frequency,Mode,Comment\r\n";
    // A hundred rows with 700-byte comments come to more than 70,000 bytes, past 65,536. 10 + n %
    // 80 always has two digits, which keeps the frequencies between 7.010 and 7.089 MHz.
    for (int n = 0; n < 100; ++n) {
        longComments +=
            std::to_string(n) + ",7.0" + std::to_string(10 + n % 80) + ",CW," + std::string(700, 'c') + "\r\n";
    }
    // Guards the test itself: shorter rows would no longer pass the old limit, and the test would
    // prove nothing.
    ASSERT_GT(longComments.size(), 65536u);
    std::string wide = "Location,Frequency,Mode";
    std::string wideRow = "3,7.05,LSB";
    // The other shape of a large file: one channel under 100,000 extra columns, some 300 KB in two
    // lines and still well below 4 MiB.
    for (int n = 0; n < 100'000; ++n) {
        wide += ",X";
        wideRow += ",";
    }
    wide += "\r\n" + wideRow + "\r\n";
    for (const std::string& csv : {longComments, wide}) {
        writeFile("big.csv", csv);
        const CsvChannels expected = channelsOfCsv(csv, "big.csv");
        // An expected result with errors would make the comparisons below meaningless, so the test
        // stops here.
        ASSERT_TRUE(expected.errors.empty()) << expected.errors.front();
        const Outcome fromFile = run({"import", "big.csv"});
        EXPECT_EQ(fromFile.status, 0) << fromFile.err;
        EXPECT_EQ(fileBytes("RXM440.MEM"), memoryFileOf(expected.channels));
        const Outcome fromStdin = run({"import", "-", "-o", "-"}, csv);
        EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
        EXPECT_EQ(fromStdin.out, memoryFileOf(expected.channels));
    }

    // Replaces the file the loop wrote with a known text, so that the last check can tell whether
    // a refused import touched it.
    writeFile("RXM440.MEM", "the earlier file\r\n");
    // The good rows come first and the rest is blank lines, which the CSV reader skips. A program
    // that cut its input at the bound would import this without complaint, so only a refusal
    // passes.
    const std::string tooLarge = goodCsv + std::string(4 * 1024 * 1024, '\n');
    writeFile("huge.csv", tooLarge);
    const std::string why =
        ": larger than 4 MiB, the most ts440mem reads (no memory file or CHIRP CSV of this radio "
        "comes near it)\n";
    const Outcome fromFile = run({"import", "huge.csv"});
    EXPECT_EQ(fromFile.status, 1);
    EXPECT_EQ(fromFile.err, "ts440mem: huge.csv" + why);
    // The same bound holds for a stream, whose name in messages is <stdin>.
    const Outcome fromStdin = run({"import", "-"}, tooLarge);
    EXPECT_EQ(fromStdin.status, 1);
    EXPECT_EQ(fromStdin.err, "ts440mem: <stdin>" + why);
    EXPECT_EQ(fileBytes("RXM440.MEM"), "the earlier file\r\n");
}

TEST(Program, ImportRefusesToWriteOverItsInput) {
    support::ScratchDirectory here;
    writeFile("same.csv", goodCsv);
    // A hard link is the same file under an unrelated name. Comparing path texts, even normalized
    // ones, would catch "./same.csv" but not this.
    std::filesystem::create_hard_link("same.csv", "other-name.csv");
    for (const std::string output : {"same.csv", "./same.csv", "other-name.csv"}) {
        const Outcome result = run({"import", "same.csv", "-o", output});
        EXPECT_EQ(result.status, 1) << output;
        EXPECT_EQ(result.err, "ts440mem: " + output + ": the output is the input file; nothing written\n");
        // The input has to survive byte for byte; checked in each round, because the next one
        // reads it again.
        EXPECT_EQ(fileBytes("same.csv"), goodCsv);
    }
}

TEST(Program, ExportOfWhatIsNoMemoryFileFails) {
    support::ScratchDirectory here;
    writeFile("channels.csv", goodCsv);
    // Both commands read a memory file and must refuse alike: status 1, the same message, and
    // nothing on stdout that a script could take for an empty result.
    for (const std::string command : {"export", "list"}) {
        const Outcome result = run({command, "channels.csv"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "channels.csv: not a memory file: not one of its records is a channel's (110 records "
                  "like \"MR0 000001419500020    ;\")\n");
    }
}

TEST(Program, FilesItCannotUseAreNamedWithWhy) {
    support::ScratchDirectory here;
    writeFile("channels.csv", "Location,Frequency,Mode\r\n0,3.75,LSB\r\n");
    // Nothing ever writes to this FIFO. A program that simply opened it to read would block, and
    // the test would hang instead of failing.
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    std::filesystem::create_directory("folder");
    writeFile("read-only.MEM", "the earlier file\r\n");
    // Replacing a file by rename needs write permission on the directory alone, so that way of
    // writing would not stop at a read-only file by itself. The refusal must come from the file's
    // own mode.
    std::filesystem::permissions("read-only.MEM", std::filesystem::perms::owner_read);
    // The failed write names the output by its full path, whereas the other messages repeat the
    // name as it was given.
    const std::string here_ = std::filesystem::current_path().string();
    const std::vector<RefusedRun> refusals{
        {{"import", "pipe"}, 1, "ts440mem: pipe: a FIFO, not a regular file\n"},
        {{"import", "folder"}, 1, "ts440mem: folder: a directory, not a regular file\n"},
        {{"import", "/dev/null"}, 1, "ts440mem: /dev/null: a character device, not a regular file\n"},
        {{"export", "pipe"}, 1, "ts440mem: pipe: a FIFO, not a regular file\n"},
        {{"import", "channels.csv", "-o", "pipe"}, 1, "ts440mem: pipe: a FIFO, not a regular file; nothing written\n"},
        {{"import", "channels.csv", "-o", "folder"},
         1,
         "ts440mem: folder: a directory, not a regular file; nothing written\n"},
        {{"import", "channels.csv", "-o", "read-only.MEM"},
         1,
         "ts440mem: " + here_ + "/read-only.MEM: Permission denied (the file is read-only); the file is as it was\n"},
    };
    for (const RefusedRun& refusal : refusals) {
        const Outcome result = run(refusal.args);
        EXPECT_EQ(result.status, refusal.status) << result.err;
        // Compared whole, unlike in RefusesWhatItCannotDo: when the output is refused, the note
        // about channels left empty must not appear, since nothing was written that a load could
        // clear.
        EXPECT_EQ(result.err, refusal.errStart);
    }
    EXPECT_EQ(fileBytes("read-only.MEM"), "the earlier file\r\n");
}

// Row 2 has a tone frequency but an empty Tone column, so no tone is in use and nothing is lost.
// Row 3 loses its name and its tone.
const std::string lossyCsv =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,Mode,Skip\r\n"
    "0,,3.750000,,,,88.5,LSB,\r\n"
    "44,Calling,29.600000,,,Tone,103.5,NFM,\r\n";

TEST(Program, ImportSaysWhatTheRadioCannotKeepAndStillWrites) {
    support::ScratchDirectory here;
    writeFile("lossy.csv", lossyCsv);
    const Outcome result = run({"import", "lossy.csv"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "lossy.csv: name not kept (the radio's memory has no name): row 3\n"
              "lossy.csv: tone not kept (the radio's memory has no tone): row 3\n"
              "ts440mem: 98 channels left empty, which a load clears in the radio: 01-43, 45-99 (--into FILE keeps a "
              "memory file's other channels)\n");
    ChannelSet expected;
    expected[0] = Channel{3'750'000, '1', false, std::nullopt};
    // NFM becomes '4', the radio's FM, and no warning is given for it.
    expected[44] = Channel{29'600'000, '4', false, std::nullopt};
    EXPECT_EQ(fileBytes("RXM440.MEM"), memoryFileOf(expected));
}

TEST(Program, StrictImportRefusesWhatTheRadioCannotKeep) {
    support::ScratchDirectory here;
    writeFile("lossy.csv", lossyCsv);
    const Outcome lossy = run({"import", "--strict", "lossy.csv"});
    EXPECT_EQ(lossy.status, 1);
    // Two warnings but one channel: the last line counts channels with a loss, not the losses.
    EXPECT_EQ(lossy.err,
              "lossy.csv: name not kept (the radio's memory has no name): row 3\n"
              "lossy.csv: tone not kept (the radio's memory has no tone): row 3\n"
              "ts440mem: nothing written: --strict, and 1 channel holds what the radio's memory cannot keep\n");
    EXPECT_FALSE(std::filesystem::exists("RXM440.MEM"));
    // Cuts the text before the row of channel 44, the first place where "44," occurs. The header
    // and row 2 remain, and the unused 88.5 in row 2 must not count as a loss.
    writeFile("plain.csv", lossyCsv.substr(0, lossyCsv.find("44,")));
    const Outcome plain = run({"import", "plain.csv", "--strict"});
    EXPECT_EQ(plain.status, 0);
    // The note about empty channels is not a loss in this sense, so --strict lets the import
    // through. The option may also follow the file name.
    EXPECT_EQ(plain.err,
              "ts440mem: 99 channels left empty, which a load clears in the radio: 01-99 (--into FILE keeps a memory "
              "file's other channels)\n");
}

// ---- what an import does to the radio

const std::string emptiesTail = " (--into FILE keeps a memory file's other channels)\n";

// Nine channels, as a spreadsheet saves a part of the radio.
const std::string partialCsv =
    "Location,Frequency,Mode\r\n"
    "0,3.75,LSB\r\n1,7.04,CW\r\n2,10.12,CW\r\n3,14.2,USB\r\n4,18.11,USB\r\n5,21.3,USB\r\n"
    "6,24.95,USB\r\n7,28.5,USB\r\n8,29.6,FM\r\n";

// The channels of partialCsv, built by hand from two parallel lists. Entry n of both is channel n:
// entry 0 is 3'750'000 Hz with '1' (LSB), entry 8 is 29'600'000 Hz with '4' (FM).
ChannelSet partialChannels() {
    ChannelSet set;
    const long long hertz[] = {3'750'000,  7'040'000,  10'120'000, 14'200'000, 18'110'000,
                               21'300'000, 24'950'000, 28'500'000, 29'600'000};
    const char modes[] = "133222224";
    for (int n = 0; n < 9; ++n) set[static_cast<std::size_t>(n)] = Channel{hertz[n], modes[n], false, std::nullopt};
    return set;
}

// The radio's memory before an import: channels the CSV does not name, one
// that never answered, one damaged record.
std::string radioFile() {
    ChannelSet set;
    // The one channel that partialCsv names too; it differs in frequency and mode, so an import
    // into this file visibly replaces it.
    set[3] = Channel{14'070'000, '6', false, std::nullopt};
    set[10] = Channel{5'000'000, '5', true, std::nullopt};
    set[11] = Channel{7'100'000, '1', false, std::nullopt};
    set[90] = Channel{14'195'000, '2', false, 14'225'000};
    std::string file = memoryFileOf(set);
    const std::size_t twelve = file.find("\"MR0 12");
    file.replace(twelve, 26, "\"\"");  // channel 12 did not answer
    // Searched after the replacement above, which shortened the file by 24 bytes; an offset taken
    // earlier would point into another record.
    const std::size_t thirteen = file.find("\"MR0 13");
    // Starts behind the opening quote and puts 14 characters in place of 6. The record keeps its
    // quotes and its number but is 8 characters too long.
    file.replace(thirteen + 1, 6, "MR0 13 damaged");
    return file;
}

TEST(Program, APartialImportSaysOnceWhichChannelsALoadWouldClear) {
    support::ScratchDirectory here;
    writeFile("part.csv", partialCsv);
    const Outcome result = run({"import", "part.csv"});
    EXPECT_EQ(result.status, 0);
    // The whole of stderr: one line for the 91 channels 09-99, not a line for each of them.
    EXPECT_EQ(result.err, "ts440mem: 91 channels left empty, which a load clears in the radio: 09-99" + emptiesTail);
    EXPECT_EQ(fileBytes("RXM440.MEM"), memoryFileOf(partialChannels()));
}

TEST(Program, IntoChangesOnlyTheChannelsTheCsvNames) {
    support::ScratchDirectory here;
    writeFile("part.csv", partialCsv);
    writeFile("radio.MEM", radioFile());
    const Outcome result = run({"import", "part.csv", "--into", "radio.MEM"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "") << "no channel is left empty that was not";
    // Channels 0-8 are the CSV's, every other record (the unanswered and the
    // damaged one too) is the radio's, byte for byte.
    const std::string written = fileBytes("radio.MEM");
    // radioFile builds the same bytes at each call, so this is what the run above started from.
    const std::string before = radioFile();
    const std::string imported = memoryFileOf(partialChannels());
    constexpr std::size_t record = 28;
    // Channels 0-8 are whole 28-byte records in both files, so the offset 9 * 28 is the same place
    // in each. The shortened and lengthened records come later, at 12 and 13, and do not move it.
    EXPECT_EQ(written.substr(0, 9 * record), imported.substr(0, 9 * record));
    EXPECT_EQ(written.substr(9 * record), before.substr(9 * record));
    // -o writes elsewhere and leaves the memory file as it was.
    writeFile("radio.MEM", before);
    // -o overrides the default of writing back into the --into file. The result must equal the one
    // written in place.
    const Outcome elsewhere = run({"import", "part.csv", "--into=radio.MEM", "-o", "new.MEM"});
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
    EXPECT_EQ(fileBytes("new.MEM"), written);
    EXPECT_EQ(fileBytes("radio.MEM"), before);
    // A memory file through a pipe: from stdin to stdout.
    const Outcome piped = run({"import", "part.csv", "--into", "-"}, before);
    EXPECT_EQ(piped.status, 0) << piped.err;
    // With the memory file from stdin and no -o, the result goes to stdout.
    EXPECT_EQ(piped.out, written);
}

TEST(Program, AnImportThatWouldEmptyEveryChannelIsRefusedUnlessInto) {
    support::ScratchDirectory here;
    // The only row below the header holds nothing but separators. It counts as blank and not as an
    // error, so the refusal is about having no channels at all.
    writeFile("header.csv", "Location,Frequency,Mode\r\n,,\r\n");
    writeFile("RXM440.MEM", "the earlier file\r\n");
    const Outcome refused = run({"import", "header.csv"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "ts440mem: header.csv: not one channel to import, and a memory file of only empty channels would clear "
              "the radio's memories at a load (--into FILE changes only the channels a CSV names); nothing written\n");
    EXPECT_EQ(fileBytes("RXM440.MEM"), "the earlier file\r\n");
    writeFile("radio.MEM", radioFile());
    // With --into the same CSV is harmless: it names no channel, so none changes and the file must
    // come out byte for byte the same, damaged records included.
    const Outcome into = run({"import", "header.csv", "--into", "radio.MEM"});
    EXPECT_EQ(into.status, 0) << into.err;
    EXPECT_EQ(fileBytes("radio.MEM"), radioFile());
}

TEST(Program, IntoTakesOnlyAMemoryFile) {
    support::ScratchDirectory here;
    writeFile("part.csv", partialCsv);
    writeFile("other.csv", partialCsv);
    EXPECT_EQ(run({"import", "part.csv", "--into", "none.MEM"}).err,
              "ts440mem: none.MEM: File not found\nts440mem: nothing written\n");
    const Outcome notMemory = run({"import", "part.csv", "--into", "other.csv"});
    EXPECT_EQ(notMemory.status, 1);
    EXPECT_TRUE(notMemory.err.starts_with("other.csv: not a memory file")) << notMemory.err;
    // The --into file is also the default output, so a refusal that came too late would have
    // overwritten the user's CSV.
    EXPECT_EQ(fileBytes("other.csv"), partialCsv);
}

TEST(Program, RowsOfOnlySeparatorsAreBlankRows) {
    support::ScratchDirectory here;
    // Three kinds of blank row: separators alone, separators with blanks, and an empty quoted
    // field. They may stand between channels without ending the import.
    writeFile("sheet.csv", "Location,Frequency,Mode\r\n,,\r\n0,3.75,LSB\r\n , ,\"\"\r\n,,\r\n1,7.04,CW\r\n");
    const Outcome result = run({"import", "sheet.csv"});
    EXPECT_EQ(result.status, 0) << result.err;
    ChannelSet expected;
    // Channels 0 and 1 of partialCsv have the same values as the two real rows here.
    expected[0] = partialChannels()[0];
    expected[1] = partialChannels()[1];
    EXPECT_EQ(fileBytes("RXM440.MEM"), memoryFileOf(expected));
}

// Good and bad rows mixed: rows 2 and 7 fit the radio, rows 3 and 6 are out of its range, row 4
// has a location that does not exist and row 5 a mode it lacks.
const std::string wideCsv =
    "Location,Frequency,Mode,Name\r\n"
    "0,3.75,LSB,\r\n"
    "1,146.52,FM,2m calling\r\n"
    "120,14.2,USB,\r\n"
    "2,14.2,DV,\r\n"
    "3,433.5,FM,\r\n"
    "4,7.04,CW,\r\n";

TEST(Program, SkipBadLeavesOutTheRowsTheRadioCannotHoldAndSaysWhich) {
    support::ScratchDirectory here;
    writeFile("wide.csv", wideCsv);
    const Outcome allOrNothing = run({"import", "wide.csv"});
    EXPECT_EQ(allOrNothing.status, 1);
    // The hint appears because these rows are well formed and merely do not fit the radio, which
    // is what --skip-bad can leave out.
    EXPECT_TRUE(allOrNothing.err.ends_with(
        "ts440mem: nothing written (--skip-bad leaves out the rows the radio cannot hold)\n"))
        << allOrNothing.err;
    EXPECT_FALSE(std::filesystem::exists("RXM440.MEM"));
    const Outcome skipped = run({"import", "wide.csv", "--skip-bad"});
    EXPECT_EQ(skipped.status, 0);
    // Rows are grouped by reason, so 3 and 6 share a line. Row 3 also has a name, but as it is
    // left out whole, no "name not kept" follows. Channels 1 to 3 stay empty: 3 and 95 make 98.
    EXPECT_EQ(skipped.err,
              "wide.csv: a frequency outside what the radio tunes (100 kHz to 30 MHz): rows 3, 6\n"
              "wide.csv: a location outside 0-99: row 4\n"
              "wide.csv: a mode the radio lacks (it has LSB, USB, CW, FM, AM or RTTY): row 5\n"
              "ts440mem: 98 channels left empty, which a load clears in the radio: 01-03, 05-99" +
                  emptiesTail);
    ChannelSet expected;
    expected[0] = partialChannels()[0];
    expected[4] = Channel{7'040'000, '3', false, std::nullopt};
    EXPECT_EQ(fileBytes("RXM440.MEM"), memoryFileOf(expected));
}

TEST(Program, SkipBadStillRefusesAMalformedRow) {
    support::ScratchDirectory here;
    // Row 3 is well formed but outside the radio's range, which --skip-bad forgives; row 4 has no
    // number at all, which it does not.
    writeFile("bad.csv", "Location,Frequency,Mode\r\n0,3.75,LSB\r\n1,146.52,FM\r\n2,seven,CW\r\n");
    const Outcome result = run({"import", "bad.csv", "--skip-bad"});
    EXPECT_EQ(result.status, 1);
    // Just the malformed row is named, and without the hint at --skip-bad, which is already in
    // force and would not help.
    EXPECT_EQ(result.err, "bad.csv:4: frequency 'seven' is not a number of MHz\nts440mem: nothing written\n");
    EXPECT_FALSE(std::filesystem::exists("RXM440.MEM"));
}

TEST(Program, EachKindOfWarningIsSaidOnceWithItsRows) {
    support::ScratchDirectory here;
    std::string csv = "Location,Name,Frequency,Mode,TStep,Skip\r\n";
    // Channel n is on row n + 2, after the header. Names at n = 3, 13, 23 and 33 give rows 5, 15,
    // 25 and 35, the P at n = 20 gives row 22, and the tuning step is on rows 2-41.
    for (int n = 0; n < 40; ++n) {
        csv += std::to_string(n) + "," + (n % 10 == 3 ? "Net" : "") + ",7." + std::to_string(100 + n) + ",LSB,5.00," +
               (n == 20 ? "P" : "") + "\r\n";
    }
    writeFile("steps.csv", csv);
    const Outcome result = run({"import", "steps.csv"});
    EXPECT_EQ(result.status, 0);
    // Consecutive rows are folded into a range and separate ones are listed, so 40 lossy rows take
    // one line.
    EXPECT_EQ(result.err,
              "steps.csv: tuning step 5.00 kHz not kept (the radio's memory has no tuning step): rows 2-41\n"
              "steps.csv: name not kept (the radio's memory has no name): rows 5, 15, 25, 35\n"
              "steps.csv: priority scan (Skip P) not kept (the radio's memory has no priority channel): row 22\n"
              "ts440mem: 60 channels left empty, which a load clears in the radio: 40-99" +
                  emptiesTail);
}

TEST(Program, SkipPIsNotedAndStrictRefusesIt) {
    support::ScratchDirectory here;
    writeFile("p.csv", "Location,Frequency,Mode,Skip\r\n0,3.75,LSB,P\r\n1,7.04,CW,S\r\n");
    const Outcome noted = run({"import", "p.csv", "-o", "-"});
    EXPECT_EQ(noted.status, 0);
    EXPECT_TRUE(noted.err.starts_with(
        "p.csv: priority scan (Skip P) not kept (the radio's memory has no priority channel): row 2\n"))
        << noted.err;
    // Skip S in row 3 is something the radio can keep, so one channel is counted, not two.
    const Outcome strict = run({"import", "p.csv", "--strict"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_TRUE(strict.err.ends_with(
        "ts440mem: nothing written: --strict, and 1 channel holds what the radio's memory cannot keep\n"))
        << strict.err;
    EXPECT_FALSE(std::filesystem::exists("RXM440.MEM"));
}

// A value echoed on stderr drives no terminal and floods none.
TEST(Program, ValuesEchoedOnStderrAreShownSafelyAndCut) {
    support::ScratchDirectory here;
    // U+009B in its UTF-8 form; the second row of the CSV has the bare byte 0x9B, which is not
    // valid UTF-8. Both have to be escaped.
    const std::string csi = "\xC2\x9B";  // U+009B, CSI on many terminals
    const std::string hugeMode = "A" + csi + "2J" + std::string(2'000'000, 'M');
    // The literal is split after \x9B because a hex escape takes as many hex digits as follow, and
    // the 1 would become part of it.
    writeFile("odd.csv", "Location,Frequency,Mode\r\n0,3.75," + hugeMode +
                             "\r\n1,7.04,\x9B"
                             "1m\r\n");
    const Outcome result = run({"import", "odd.csv"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.find(csi), std::string::npos);
    EXPECT_EQ(result.err.find('\x9B'), std::string::npos);
    // The value is two million characters long, so this fails at once if it is echoed uncut.
    EXPECT_LT(result.err.size(), 600u);
    // The cut counts bytes of the value, not characters shown: A, two bytes of U+009B, "2J" and 75
    // times M make 80. The escapes are longer on screen but do not shorten what is kept.
    EXPECT_EQ(result.err, "odd.csv:2: unknown mode 'A\\xC2\\x9B2J" + std::string(75, 'M') +
                              "...' (the radio has LSB, USB, CW, FM, AM or RTTY)\n"
                              "odd.csv:3: unknown mode '\\x9B1m' (the radio has LSB, USB, CW, FM, AM or RTTY)\n"
                              "ts440mem: nothing written (--skip-bad leaves out the rows the radio cannot hold)\n");
}

TEST(Program, DiffShowsWhatALoadWouldChangeChannelByChannel) {
    support::ScratchDirectory here;
    writeFile("radio.MEM", radioFile());
    // One channel for each outcome: 3 the same, 10 and 90 changed, 20 new, and 11 missing here, so
    // a load would clear it. Channels 12 and 13 cannot be read in radio.MEM.
    ChannelSet next;
    next[3] = Channel{14'070'000, '6', false, std::nullopt};  // as it was
    next[10] = Channel{5'000'000, '5', false, std::nullopt};  // lockout off
    next[20] = Channel{7'030'000, '3', false, std::nullopt};  // new
    next[90] = Channel{14'195'000, '2', false, 14'230'000};   // another split
    writeFile("next.MEM", memoryFileOf(next));
    const Outcome result = run({"diff", "radio.MEM", "next.MEM"});
    EXPECT_EQ(result.status, 0);
    // Unchanged channel 3 is not listed. Channels 12 and 13 are "unknown" and not "cleared",
    // because OLD does not tell what they held; the total of 4 leaves them out.
    EXPECT_EQ(result.out,
              "10  changed  5.000000 AM locked out  ->  5.000000 AM\n"
              "11  cleared  7.100000 LSB\n"
              "12  unknown  no channel's record in OLD\n"
              "13  unknown  no channel's record in OLD\n"
              "20  new      7.030000 CW\n"
              "90  changed  14.195000 USB split 14.225000  ->  14.195000 USB split 14.230000\n"
              "4 channels change: 2 changed, 1 cleared, 1 new; 2 unknown\n");
    EXPECT_EQ(result.err,
              "radio.MEM:13: channel 12: no reply was saved (the radio did not answer); left out\n"
              "radio.MEM:14: channel 13: damaged record; left out\n");
    // A file compared with itself gives one plain sentence instead of an empty output.
    EXPECT_EQ(run({"diff", "next.MEM", "next.MEM"}).out, "no channel changes\n");
    EXPECT_EQ(run({"diff", "next.MEM"}).status, 2);
    EXPECT_EQ(run({"diff", "next.MEM", "none.MEM"}).err, "ts440mem: none.MEM: File not found\n");
}

TEST(Program, AReplacedFileKeepsItsOwnerAndModeAndKilledRunsLeaveNothing) {
    support::ScratchDirectory here;
    writeFile("part.csv", partialCsv);
    writeFile("RXM440.MEM", "the earlier file\r\n");
    // 0640 is not what a newly created file gets under the common umask 022, so a replacement that
    // did not copy the mode would be noticed.
    ASSERT_EQ(::chmod("RXM440.MEM", 0640), 0);
    constexpr uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    // Giving a file to another user takes privileges, so the owner and group are tested only when
    // the tests run as root.
    if (root) {
        ASSERT_EQ(::chown("RXM440.MEM", nobody, nobody), 0);
    }
    // What a run killed while it wrote leaves behind.
    writeFile(".RXM440.MEM.ts440-K1ll3d", "half a fi");
    // Sets both the access and the modification time back an hour, so that the leftover looks
    // abandoned and not like the file of a run still writing.
    const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, ".RXM440.MEM.ts440-K1ll3d", hourAgo, 0), 0);
    EXPECT_EQ(run({"import", "part.csv"}).status, 0);
    struct stat info {};
    ASSERT_EQ(::stat("RXM440.MEM", &info), 0);
    // The mask drops the file type, which st_mode holds along with the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, nobody);
        EXPECT_EQ(info.st_gid, nobody);
    }
    // The leftover is gone although its name was never given to the program, and the run added no
    // temporary file of its own.
    EXPECT_EQ(filesHere(), (std::vector<std::string>{"RXM440.MEM", "part.csv"}));
}

// The manual's synopsis is --help's, line for line (both from the option
// table), and each option --help lists has a tag of its own under COMMANDS.
TEST(Program, TheManualGivesTheSynopsisAndEveryOptionOfTheHelp) {
    support::ScratchDirectory here;
    const Outcome help = run({"--help"});
    ASSERT_EQ(help.status, 0);
    std::vector<std::string> synopsis;
    std::vector<std::string> options;
    bool inSynopsis = true;
    // A last line without a line end gives npos, which min turns into the end of the text; start
    // then lies beyond it and the loop ends.
    for (std::size_t start = 0; start < help.out.size();) {
        const std::size_t end = std::min(help.out.find('\n', start), help.out.size());
        std::string line = help.out.substr(start, end - start);
        start = end + 1;
        // The first blank line ends the synopsis for good; option lines are looked for after it.
        if (line.empty()) inSynopsis = false;
        if (inSynopsis) {
            // "usage: ts440mem ..." and "       ts440mem ...": a new line; deeper: a continued one.
            const std::size_t text = line.find_first_not_of(' ');
            if (line.starts_with("usage: ")) line = line.substr(7);
            // "usage: " has 7 characters, so a synopsis line without it starts at column 7. text
            // was taken before the prefix was cut, which is why the first line is recognized by
            // its name instead.
            if (line.starts_with("ts440mem") || text == 7) {
                synopsis.push_back(line.substr(line.find_first_not_of(' ')));
            } else {
                // A continued line joins the one before with a single blank, so where --help wraps
                // its lines does not matter to the comparison.
                synopsis.back() += " " + line.substr(text);
            }
        } else if (line.starts_with("  -")) {
            // The options end at the first double blank after the indent; what follows is their
            // description. A line without one is taken to its end.
            options.push_back(line.substr(2, line.find("  ", 2) - 2));
        }
    }
    // Applied to the manual's tags below as well, so both lists are in the same form when they are
    // compared.
    options = support::eachOption(options);
    const std::string manual = support::manPageText(TS440_SOURCE_DIR "/doc/ts440mem.1");
    EXPECT_EQ(support::manSynopsis(manual), synopsis);
    const std::vector<std::string> tags = support::eachOption(support::manTags(manual, "COMMANDS"));
    // If the help changed its layout and no options were found, the loop below would pass without
    // checking anything.
    ASSERT_GE(options.size(), 2u);
    for (const std::string& option : options) {
        if (option == "--help" || option == "--version") continue;  // in the synopsis
        // Checked in one direction: an option in the help but not in the manual fails, while an
        // extra tag in the manual does not.
        EXPECT_NE(std::find(tags.begin(), tags.end(), option), tags.end()) << option;
    }
}

TEST(Program, HelpAndVersionGoToStdout) {
    support::ScratchDirectory here;
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    // Compares the first 23 characters, up to the blank after "export", which leaves the rest of
    // the help free to change.
    EXPECT_EQ(help.out.substr(0, 23), "usage: ts440mem export ");
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // Stops before the version number, so a new release does not break the test.
    EXPECT_EQ(version.out.substr(0, 9), "ts440mem ");
}

}  // namespace
}  // namespace ts440mem
