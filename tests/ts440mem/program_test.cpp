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

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the program in the current directory with `input` on stdin.
Outcome run(const std::vector<std::string>& args, std::string_view input = {}) {
    writeFile("stdin.bytes", input);
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open("stdin.bytes", O_RDONLY);
        const int out = ::open("stdout.bytes", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open("stderr.bytes", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(TS440MEM_PROGRAM)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(TS440MEM_PROGRAM, argv.data());
        _exit(127);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    Outcome result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileBytes("stdout.bytes"), fileBytes("stderr.bytes")};
    for (const char* scratch : {"stdin.bytes", "stdout.bytes", "stderr.bytes"}) std::filesystem::remove(scratch);
    return result;
}

std::vector<std::string> filesHere() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

const std::string goodCsv =
    "Location,Name,Frequency,Duplex,Offset,Mode,Skip\r\n"
    "0,Eighty,3.750000,,,LSB,\r\n"
    "90,,14.195000,split,14.225000,USB,S\r\n";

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
    EXPECT_EQ(result.err, "channels.csv:2: channel 00: name 'Eighty' not kept (the radio's memory has no name)\n");
    EXPECT_EQ(fileBytes("RXM440.MEM"), memoryFileOf(goodChannels()));
}

TEST(Program, ImportFromStdinToAFileOrToStdout) {
    support::ScratchDirectory here;
    EXPECT_EQ(run({"import", "-", "-o", "radio.MEM"}, goodCsv).status, 0);
    EXPECT_EQ(fileBytes("radio.MEM"), memoryFileOf(goodChannels()));
    const Outcome toStdout = run({"import", "-", "-o", "-"}, goodCsv);
    EXPECT_EQ(toStdout.status, 0);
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
              "ts440mem: nothing written\n");
    EXPECT_EQ(fileBytes("RXM440.MEM"), "the earlier file\r\n");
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
    EXPECT_EQ(exported.out, csvOf(goodChannels()));
    EXPECT_EQ(exported.err, "");
    const Outcome listed = run({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, channelTable(goodChannels()));
}

TEST(Program, ExportNamesWhatItLeavesOutOnStderr) {
    support::ScratchDirectory here;
    std::string file = memoryFileOf(goodChannels());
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

struct RefusedRun {
    std::vector<std::string> args;
    int status;
    std::string errStart;
};

TEST(Program, RefusesWhatItCannotDo) {
    support::ScratchDirectory here;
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
    EXPECT_EQ(filesHere(), std::vector<std::string>{});
}

TEST(Program, OutputOptionsInEveryForm) {
    support::ScratchDirectory here;
    writeFile("channels.csv", goodCsv);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", "channels.csv", "--output=a.MEM"},
          std::vector<std::string>{"import", "--output", "a.MEM", "channels.csv"},
          std::vector<std::string>{"import", "-oa.MEM", "channels.csv"}}) {
        const Outcome result = run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(fileBytes("a.MEM"), memoryFileOf(goodChannels()));
        std::filesystem::remove("a.MEM");
    }
}

// CHIRP's limit of 64 KiB was no limit of these files: long comments, many
// columns. Only the 4 MiB bound refuses, and it refuses all, never a part.
TEST(Program, ImportReadsTheWholeInputUpToItsBound) {
    support::ScratchDirectory here;
    std::string longComments = "Location,Frequency,Mode,Comment\r\n";
    for (int n = 0; n < 100; ++n) {
        longComments +=
            std::to_string(n) + ",7.0" + std::to_string(10 + n % 80) + ",CW," + std::string(700, 'c') + "\r\n";
    }
    ASSERT_GT(longComments.size(), 65536u);
    std::string wide = "Location,Frequency,Mode";
    std::string wideRow = "3,7.05,LSB";
    for (int n = 0; n < 100'000; ++n) {
        wide += ",X";
        wideRow += ",";
    }
    wide += "\r\n" + wideRow + "\r\n";
    for (const std::string& csv : {longComments, wide}) {
        writeFile("big.csv", csv);
        const CsvChannels expected = channelsOfCsv(csv, "big.csv");
        ASSERT_TRUE(expected.errors.empty()) << expected.errors.front();
        const Outcome fromFile = run({"import", "big.csv"});
        EXPECT_EQ(fromFile.status, 0) << fromFile.err;
        EXPECT_EQ(fileBytes("RXM440.MEM"), memoryFileOf(expected.channels));
        const Outcome fromStdin = run({"import", "-", "-o", "-"}, csv);
        EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
        EXPECT_EQ(fromStdin.out, memoryFileOf(expected.channels));
    }

    writeFile("RXM440.MEM", "the earlier file\r\n");
    const std::string tooLarge = goodCsv + std::string(4 * 1024 * 1024, '\n');
    writeFile("huge.csv", tooLarge);
    const std::string why =
        ": larger than 4 MiB, the most ts440mem reads (no memory file or CHIRP CSV of this radio "
        "comes near it)\n";
    const Outcome fromFile = run({"import", "huge.csv"});
    EXPECT_EQ(fromFile.status, 1);
    EXPECT_EQ(fromFile.err, "ts440mem: huge.csv" + why);
    const Outcome fromStdin = run({"import", "-"}, tooLarge);
    EXPECT_EQ(fromStdin.status, 1);
    EXPECT_EQ(fromStdin.err, "ts440mem: <stdin>" + why);
    EXPECT_EQ(fileBytes("RXM440.MEM"), "the earlier file\r\n");
}

TEST(Program, ImportRefusesToWriteOverItsInput) {
    support::ScratchDirectory here;
    writeFile("same.csv", goodCsv);
    std::filesystem::create_hard_link("same.csv", "other-name.csv");
    for (const std::string output : {"same.csv", "./same.csv", "other-name.csv"}) {
        const Outcome result = run({"import", "same.csv", "-o", output});
        EXPECT_EQ(result.status, 1) << output;
        EXPECT_EQ(result.err, "ts440mem: " + output + ": the output is the input file; nothing written\n");
        EXPECT_EQ(fileBytes("same.csv"), goodCsv);
    }
}

TEST(Program, ExportOfWhatIsNoMemoryFileFails) {
    support::ScratchDirectory here;
    writeFile("channels.csv", goodCsv);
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
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    std::filesystem::create_directory("folder");
    writeFile("read-only.MEM", "the earlier file\r\n");
    std::filesystem::permissions("read-only.MEM", std::filesystem::perms::owner_read);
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
        EXPECT_EQ(result.err, refusal.errStart);
    }
    EXPECT_EQ(fileBytes("read-only.MEM"), "the earlier file\r\n");
}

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
              "lossy.csv:3: channel 44: name 'Calling', tone 103.5 Hz not kept (the radio's memory has no name or "
              "tone)\n");
    ChannelSet expected;
    expected[0] = Channel{3'750'000, '1', false, std::nullopt};
    expected[44] = Channel{29'600'000, '4', false, std::nullopt};
    EXPECT_EQ(fileBytes("RXM440.MEM"), memoryFileOf(expected));
}

TEST(Program, StrictImportRefusesWhatTheRadioCannotKeep) {
    support::ScratchDirectory here;
    writeFile("lossy.csv", lossyCsv);
    const Outcome lossy = run({"import", "--strict", "lossy.csv"});
    EXPECT_EQ(lossy.status, 1);
    EXPECT_EQ(lossy.err,
              "lossy.csv:3: channel 44: name 'Calling', tone 103.5 Hz not kept (the radio's memory has no name or "
              "tone)\n"
              "ts440mem: nothing written: --strict, and 1 channel holds what the radio's memory cannot keep\n");
    EXPECT_FALSE(std::filesystem::exists("RXM440.MEM"));
    writeFile("plain.csv", lossyCsv.substr(0, lossyCsv.find("44,")));
    const Outcome plain = run({"import", "plain.csv", "--strict"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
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
    for (std::size_t start = 0; start < help.out.size();) {
        const std::size_t end = std::min(help.out.find('\n', start), help.out.size());
        std::string line = help.out.substr(start, end - start);
        start = end + 1;
        if (line.empty()) inSynopsis = false;
        if (inSynopsis) {
            // "usage: ts440mem ..." and "       ts440mem ...": a new line; deeper: a continued one.
            const std::size_t text = line.find_first_not_of(' ');
            if (line.starts_with("usage: ")) line = line.substr(7);
            if (line.starts_with("ts440mem") || text == 7) {
                synopsis.push_back(line.substr(line.find_first_not_of(' ')));
            } else {
                synopsis.back() += " " + line.substr(text);
            }
        } else if (line.starts_with("  -")) {
            const std::string spelled = line.substr(2, line.find("  ", 2) - 2);
            for (std::size_t from = 0; from <= spelled.size();) {
                const std::size_t comma = std::min(spelled.find(", ", from), spelled.size());
                options.push_back(spelled.substr(from, comma - from));
                from = comma + 2;
            }
        }
    }
    const std::string manual = support::manPageText(TS440_SOURCE_DIR "/doc/ts440mem.1");
    EXPECT_EQ(support::manSynopsis(manual), synopsis);
    std::vector<std::string> tags;
    for (const std::string& tag : support::manTags(manual, "COMMANDS")) {
        for (std::size_t from = 0; from <= tag.size();) {
            const std::size_t comma = std::min(tag.find(", ", from), tag.size());
            tags.push_back(tag.substr(from, comma - from));
            from = comma + 2;
        }
    }
    ASSERT_GE(options.size(), 2u);
    for (const std::string& option : options) {
        if (option == "--help" || option == "--version") continue;  // in the synopsis
        EXPECT_NE(std::find(tags.begin(), tags.end(), option), tags.end()) << option;
    }
}

TEST(Program, HelpAndVersionGoToStdout) {
    support::ScratchDirectory here;
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.substr(0, 23), "usage: ts440mem export ");
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.substr(0, 9), "ts440mem ");
}

}  // namespace
}  // namespace ts440mem
