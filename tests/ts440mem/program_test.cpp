// The ts440mem program itself: its commands, default file names, standard
// streams, exit statuses, and that bad input leaves the memory file as it was.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    EXPECT_EQ(result.err, "");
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

struct Refusal {
    std::vector<std::string> args;
    int status;
    std::string errStart;
};

TEST(Program, RefusesWhatItCannotDo) {
    support::ScratchDirectory here;
    const std::vector<Refusal> refusals{
        {{"export"}, 1, "ts440mem: RXM440.MEM: File not found\n"},
        {{"list", "none.MEM"}, 1, "ts440mem: none.MEM: File not found\n"},
        {{"import", "none.csv"}, 1, "ts440mem: none.csv: File not found\n"},
        {{}, 2, "ts440mem: no command given\nusage: ts440mem export"},
        {{"convert"}, 2, "ts440mem: unknown command: convert\nusage: "},
        {{"import"}, 2, "ts440mem: import needs a CSV file\nusage: "},
        {{"import", "a.csv", "-o"}, 2, "ts440mem: -o needs a file name\nusage: "},
        {{"export", "a", "b"}, 2, "ts440mem: too many arguments for export\nusage: "},
    };
    for (const Refusal& refusal : refusals) {
        const Outcome result = run(refusal.args);
        EXPECT_EQ(result.status, refusal.status) << result.err;
        EXPECT_EQ(result.err.substr(0, refusal.errStart.size()), refusal.errStart);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(filesHere(), std::vector<std::string>{});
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
