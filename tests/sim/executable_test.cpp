// SPDX-License-Identifier: GPL-3.0-or-later
// ts440sim as a process: its options, its device path, its dump and its ending.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "line_client.h"
#include "sim/options.h"

// Starts the real ts440sim program as a child process and judges it from outside: by its exit
// status, its output files, its state dump and the bytes on its serial line. A typical test makes
// a scratch directory, spawns the simulator, waits until the path file holds a whole line, and
// only then opens that path as a client. Because the child works in parallel, its files are polled
// up to a limit instead of being read once. The scratch directory is declared before the
// simulator, so the process is gone before its files are removed. environ passes this process's
// environment on to the child.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A scratch directory, removed afterwards.
struct ScratchDirectory {
    std::filesystem::path path;
    ScratchDirectory() {
        // mkdtemp replaces the six X in place with a unique ending, so it needs a writable string,
        // and the same string then holds the finished path.
        std::string pattern = (std::filesystem::temp_directory_path() / "ts440sim-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~ScratchDirectory() {
        // The overload with an error code is used because an exception leaving a destructor would
        // end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const char* name) const { return (path / name).string(); }
};

// A file that does not exist yet reads as an empty string. The polling callers depend on that,
// since the simulator may not have created its files when they first look. Binary mode keeps the
// bytes as they are.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits (in short sleeps: this is the test's side) until the file holds `wanted`.
bool waitForText(const std::string& path, const std::string& wanted, std::chrono::milliseconds limit = 5s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        // The whole file is read again each time, because the simulator may extend or replace it
        // between two looks.
        if (contents(path).find(wanted) != std::string::npos) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Without a newline find gives npos and the whole text is returned, so a half-written path would
// pass as complete. Wait for the newline before calling this.
std::string firstLine(const std::string& path) {
    const std::string text = contents(path);
    return text.substr(0, text.find('\n'));
}

// The pointers lead into the caller's strings, so that vector must stay alive and unchanged until
// the spawn is done. The closing null pointer marks the end of the list for posix_spawn.
std::vector<char*> argumentVector(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

// Exit status of a child within the limit; nothing while it still runs.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // An ordinary exit gives its own status; death by a signal gives 128 plus the signal
        // number, as shells report it, so SIGTERM (15) shows as 143. The child is reaped at this
        // point and its number must not be waited for again.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // waitpid fails when the process is not a child of this one or has already been reaped;
        // the caller gets the same empty result as for a timeout.
        if (done < 0) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// ts440sim with the given options; stdout and stderr go to files.
class Simulator {
public:
    Simulator(const ScratchDirectory& scratch, std::vector<std::string> options)
        : stdoutFile_(scratch.file("stdout")), stderrFile_(scratch.file("stderr")) {
        // The program's own path comes first, as argv[0], and the options follow.
        std::vector<std::string> arguments{TS440SIM_PATH};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv = argumentVector(arguments);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The redirections take effect in the child. Truncating means that a file holds the output
        // of this one run.
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn returns the error number itself and does not report through errno. If the
        // constructor throws below, the destructor does not run, which is fine because there is no
        // child to end.
        const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) throw std::runtime_error("cannot start ts440sim");
    }
    ~Simulator() {
        // Still positive only when no exit status has been collected, for example after a failed
        // ASSERT. SIGKILL cannot be ignored, so the wait that follows ends, and no zombie is left
        // behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would hold the same process number, and both destructors would try to end and reap
    // it.
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Needs a process that has not been reaped: once an exit status has been handed out pid_ is
    // -1, and kill takes -1 as every process it may signal. An empty result means that the
    // simulator did not end within ten seconds.
    std::optional<int> endWith(int signal) {
        ::kill(pid_, signal);
        return exitStatus(10s);
    }
    std::optional<int> exitStatus(std::chrono::milliseconds limit) {
        const auto status = waitForExit(pid_, limit);
        // After reaping, the system may give the number to another process, so it is forgotten
        // here and the destructor leaves it alone. On a timeout it is kept, and the destructor
        // still ends the child.
        if (status) pid_ = -1;
        return status;
    }
    std::string printed() const { return contents(stdoutFile_); }
    std::string complaints() const { return contents(stderrFile_); }

private:
    std::string stdoutFile_;
    std::string stderrFile_;
    pid_t pid_ = -1;
};

TEST(Ts440sim, PrintsItsPathAndAnswersTheIdentityQuery) {
    ScratchDirectory scratch;
    const std::string pathFile = scratch.file("path");
    Simulator sim(scratch, {"--path-file", pathFile, "--no-pacing"});
    // The newline shows that the path has been written in full; opening the line before that could
    // fail or use a cut-off name.
    ASSERT_TRUE(waitForText(pathFile, "\n"));
    const std::string path = firstLine(pathFile);
    // rfind with start position 0 can match only at the very beginning, so this tests for a
    // prefix.
    EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    // Standard output must carry the same path and nothing else, so that a program starting the
    // simulator can read it as one line.
    EXPECT_EQ(sim.printed(), path + "\n");

    simtest::LineClient line(path);
    line.send("ID;\r");
    EXPECT_EQ(line.readFor(6, 5s), "ID004;");
    EXPECT_EQ(sim.endWith(SIGTERM), 0);
}

TEST(Ts440sim, ModelOptionChangesTheIdentity) {
    ScratchDirectory scratch;
    const std::string pathFile = scratch.file("path");
    Simulator sim(scratch, {"--model", "5", "--path-file", pathFile, "--no-pacing", "--turnaround", "0"});
    ASSERT_TRUE(waitForText(pathFile, "\n"));
    simtest::LineClient line(firstLine(pathFile));
    line.send("ID;\r");
    EXPECT_EQ(line.readFor(6, 5s), "ID005;");
}

TEST(Ts440sim, FaultOptionsReachTheLine) {
    ScratchDirectory scratch;
    const std::string pathFile = scratch.file("path");
    Simulator sim(scratch, {"--cut", "3", "--flood", "5", "--path-file", pathFile, "--no-pacing"});
    ASSERT_TRUE(waitForText(pathFile, "\n"));
    simtest::LineClient line(firstLine(pathFile));
    line.send("ID;\r");
    // The reply "ID004;" is cut after three characters, and five filler characters follow: 3 + 5
    // makes the 8 bytes awaited.
    EXPECT_EQ(line.readFor(8, 5s), "ID0#####");
}

TEST(Ts440sim, NoiseComesBeforeEveryReply) {
    ScratchDirectory scratch;
    const std::string pathFile = scratch.file("path");
    Simulator sim(scratch, {"--noise", "2", "--path-file", pathFile, "--no-pacing"});
    ASSERT_TRUE(waitForText(pathFile, "\n"));
    simtest::LineClient line(firstLine(pathFile));
    line.send("ID;\r");
    EXPECT_EQ(line.readFor(8, 5s), "\xff\xffID004;");
}

TEST(Ts440sim, SlowOptionSpreadsTheReply) {
    ScratchDirectory scratch;
    const std::string pathFile = scratch.file("path");
    // Pacing is off and the turnaround is 0, so the delay measured below can come only from
    // --slow.
    Simulator sim(scratch, {"--slow", "100", "--path-file", pathFile, "--no-pacing", "--turnaround", "0"});
    ASSERT_TRUE(waitForText(pathFile, "\n"));
    simtest::LineClient line(firstLine(pathFile));
    // Taken before the query is sent, so the measured span cannot be shorter than the reply itself
    // took.
    const auto sent = Clock::now();
    line.send("ID;\r");
    EXPECT_EQ(line.readFor(6, 5s), "ID004;");
    EXPECT_GE(Clock::now() - sent, 400ms);
}

class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, EndsCleanlyWithStatusZero) {
    ScratchDirectory scratch;
    const std::string pathFile = scratch.file("path");
    Simulator sim(scratch, {"--path-file", pathFile});
    ASSERT_TRUE(waitForText(pathFile, "\n"));
    // Status 0 proves that the signal was handled: an unhandled one would give 143 for SIGTERM,
    // 130 for SIGINT or 129 for SIGHUP.
    EXPECT_EQ(sim.endWith(GetParam()), 0);
    EXPECT_EQ(sim.complaints(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(Ts440sim, DumpReflectsAMemoryWriteAndAVfoChange) {
    ScratchDirectory scratch;
    const std::string pathFile = scratch.file("path");
    const std::string dumpFile = scratch.file("state");
    Simulator sim(scratch, {"--path-file", pathFile, "--no-pacing", "--dump", dumpFile});
    ASSERT_TRUE(waitForText(pathFile, "\n"));
    // The channel must be seen empty first, otherwise the later match would not prove that the
    // write changed it.
    EXPECT_TRUE(waitForText(dumpFile, "\nmemory 50 00000000000 0 0\n"));

    simtest::LineClient line(firstLine(pathFile));
    // After MW0 come a blank, channel 50, eleven digits of frequency (00018070000), then 3 and 0,
    // which are the fields that appear in the dump line.
    line.send("MW0 500001807000030    ;\r");
    EXPECT_TRUE(waitForText(dumpFile, "\nmemory 50 00018070000 3 0\n"));
    // The memory write goes ahead of the FA command in the same send. Once the new vfoA shows in
    // the dump the write has been carried out too, so the next check can read the file without
    // waiting.
    line.send("MW1 950001402600030    ;\rFA00003550000;\r");
    EXPECT_TRUE(waitForText(dumpFile, "vfoA 00003550000\n"));
    // Channel 95 gets only an MW1, which sets the transmit side to 00014026000. The 00014025000
    // before it was in the memory from the start and must survive the write.
    EXPECT_NE(contents(dumpFile).find("\nmemory 95 00014025000 3 0 transmit 00014026000 3\n"), std::string::npos);

    EXPECT_EQ(sim.endWith(SIGTERM), 0);
    // Read after the process has ended, so this is the final dump: the ending must neither lose
    // nor truncate it.
    const std::string last = contents(dumpFile);
    EXPECT_NE(last.find("\nmemory 50 00018070000 3 0\n"), std::string::npos);
    EXPECT_EQ(last.rfind("vfoA 00003550000\n", 0), 0u);
}

TEST(Ts440sim, DumpShowsWhetherItTransmits) {
    ScratchDirectory scratch;
    const std::string pathFile = scratch.file("path");
    const std::string dumpFile = scratch.file("state");
    Simulator sim(scratch, {"--path-file", pathFile, "--no-pacing", "--dump", dumpFile});
    ASSERT_TRUE(waitForText(pathFile, "\n"));
    // Seen as 0 before TX is sent, so that the 1 awaited next is a real change of state.
    EXPECT_TRUE(waitForText(dumpFile, "\ntransmit 0\n"));
    simtest::LineClient line(firstLine(pathFile));
    line.send("TX;\r");
    EXPECT_TRUE(waitForText(dumpFile, "\ntransmit 1\n"));
    line.send("RX;\r");
    EXPECT_TRUE(waitForText(dumpFile, "\ntransmit 0\n"));
}

// What a test reads at the radio's end: every byte, in order, while it runs.
TEST(Ts440sim, ReceivedLogsEveryByteAsItArrives) {
    ScratchDirectory scratch;
    const std::string pathFile = scratch.file("path");
    const std::string receivedFile = scratch.file("received");
    Simulator sim(scratch, {"--path-file", pathFile, "--no-pacing", "--received", receivedFile});
    ASSERT_TRUE(waitForText(pathFile, "\n"));
    simtest::LineClient line(firstLine(pathFile));
    line.send("ID;\r");
    EXPECT_EQ(line.readFor(6, 5s), "ID004;");
    // No waiting here: by the time the reply has arrived, the bytes that caused it must already be
    // in the log.
    EXPECT_EQ(contents(receivedFile), "ID;\r");
    // The bytes 0x01 and 0xff belong to no command; the log must hold them unaltered and in their
    // place.
    line.send("TX;\r\x01\xff;RX;\r");
    EXPECT_TRUE(waitForText(receivedFile, "RX;\r"));
    EXPECT_EQ(contents(receivedFile), "ID;\rTX;\r\x01\xff;RX;\r");
    EXPECT_EQ(sim.endWith(SIGTERM), 0);
    EXPECT_EQ(sim.complaints(), "");
}

TEST(Ts440sim, AReceivedFileThatCannotBeWrittenIsASystemFailure) {
    ScratchDirectory scratch;
    // The directory "missing" is never created, so the file cannot be either. Status 1 marks such
    // a system failure, while a bad command line ends with 2.
    Simulator sim(scratch, {"--received", scratch.file("missing/received")});
    EXPECT_EQ(sim.exitStatus(10s), 1);
    EXPECT_NE(sim.complaints().find("cannot create"), std::string::npos) << sim.complaints();
}

// The R-5000 receives only: TX is refused and the dump never shows transmit.
TEST(Ts440sim, TheReceiverModelNeverTransmits) {
    ScratchDirectory scratch;
    const std::string pathFile = scratch.file("path");
    const std::string dumpFile = scratch.file("state");
    Simulator sim(scratch, {"--model", "5", "--path-file", pathFile, "--no-pacing", "--dump", dumpFile});
    ASSERT_TRUE(waitForText(pathFile, "\n"));
    simtest::LineClient line(firstLine(pathFile));
    line.send("TX;\rIF;\r");
    // Two characters of refusal, "?;", and the 38 of the status reply.
    const std::string replies = line.readFor(2 + 38, 5s);
    // A shorter answer has to stop the test here, because substr throws when its start lies past
    // the end of the string.
    ASSERT_EQ(replies.size(), 40u) << replies;
    EXPECT_EQ(replies.substr(0, 2), "?;");
    EXPECT_EQ(replies.substr(2 + 28, 1), "0");  // position 29 of the status
    EXPECT_EQ(sim.endWith(SIGTERM), 0);
    EXPECT_NE(contents(dumpFile).find("\ntransmit 0\n"), std::string::npos);
}

TEST(Ts440sim, HelpSaysTheReceiverModelDoesNotTransmit) {
    ScratchDirectory scratch;
    Simulator sim(scratch, {"--help"});
    ASSERT_EQ(sim.exitStatus(10s), 0);
    EXPECT_NE(sim.printed().find("5 R-5000\n                      (a receiver: it refuses TX; and never transmits)"),
              std::string::npos)
        << sim.printed();
}

TEST(Ts440sim, RefusedWritesLeaveTheDumpAlone) {
    ScratchDirectory scratch;
    const std::string pathFile = scratch.file("path");
    const std::string dumpFile = scratch.file("state");
    Simulator sim(scratch, {"--path-file", pathFile, "--no-pacing", "--dump", dumpFile});
    ASSERT_TRUE(waitForText(pathFile, "\n"));
    // Waiting for channel 99 makes sure that the memory list has been written before the text is
    // kept for comparison.
    ASSERT_TRUE(waitForText(dumpFile, "\nmemory 99 "));
    const std::string before = contents(dumpFile);
    simtest::LineClient line(firstLine(pathFile));
    // The first command breaks off after the frequency, with a carriage return where more fields
    // belong, and the second is an MW1 for channel 10. Both are refused. The query behind them
    // proves, by its reply, that they were dealt with before the dump is compared.
    line.send("MW0 5000018070000\r;\rMW1 100001807000030    ;\rID;\r");
    EXPECT_EQ(line.readFor(10, 5s), "?;?;ID004;");
    EXPECT_EQ(contents(dumpFile), before);
}

TEST(Ts440sim, EndsWhenItsParentEnds) {
    ScratchDirectory scratch;
    const std::string pathFile = scratch.file("path");
    // Orphans come to this process, so the simulator can be waited for here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The pipe carries the simulator's process number from the middle process to this one, which
    // did not start it and could not learn it otherwise.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t middle = ::fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        // From here to the _exit the code runs in the forked copy. _exit skips destructors, so the
        // copy does not remove the scratch directory that the test still uses.
        std::vector<std::string> arguments{TS440SIM_PATH, "--exit-with-parent", "--path-file", pathFile};
        std::vector<char*> argv = argumentVector(arguments);
        pid_t simulator = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&simulator, argv[0], &actions, nullptr, argv.data(), environ) != 0) ::_exit(3);
        if (::write(ends[1], &simulator, sizeof simulator) != static_cast<ssize_t>(sizeof simulator)) ::_exit(4);
        ::_exit(waitForText(pathFile, "\n") ? 0 : 5);
    }
    ::close(ends[1]);
    // The write end was closed first in this process. If the middle process dies without writing,
    // the read then returns 0 and the test fails instead of blocking.
    pid_t simulator = -1;
    ASSERT_EQ(::read(ends[0], &simulator, sizeof simulator), static_cast<ssize_t>(sizeof simulator));
    ::close(ends[0]);
    // Status 0 means that the simulator was up and had written its path before its parent ended,
    // so it is not ending merely because it failed to start.
    EXPECT_EQ(waitForExit(middle, 10s), 0);
    const auto status = waitForExit(simulator, 10s);
    // A simulator that outlived its parent is ended and reaped here, since no guard object owns
    // it. The empty status then fails the comparison below.
    if (!status) {
        ::kill(simulator, SIGKILL);
        ::waitpid(simulator, nullptr, 0);
    }
    EXPECT_EQ(status, 0);
}

TEST(Ts440sim, HelpIsPrintedAndEndsWell) {
    ScratchDirectory scratch;
    Simulator sim(scratch, {"--help"});
    EXPECT_EQ(sim.exitStatus(10s), 0);
    EXPECT_NE(sim.printed().find("--exit-with-parent"), std::string::npos);
}

TEST(Ts440sim, VersionIsPrintedAndEndsWell) {
    ScratchDirectory scratch;
    Simulator sim(scratch, {"--version"});
    EXPECT_EQ(sim.exitStatus(10s), 0);
    // The macro is a string literal and is joined with its neighbours at compile time, so the
    // program and this test must be built with the same version text.
    EXPECT_EQ(sim.printed(), "ts440sim " TS440_VERSION "\n");
    EXPECT_EQ(sim.complaints(), "");
}

// Every option is in --help, the manual page and the guide to the simulated radio.
class DocumentedOption : public testing::TestWithParam<std::string> {};

TEST_P(DocumentedOption, IsNamedInTheHelpTheManualAndTheReadme) {
    const std::string option = GetParam();
    ScratchDirectory scratch;
    Simulator sim(scratch, {"--help"});
    ASSERT_EQ(sim.exitStatus(10s), 0);
    // The blanks on both sides keep an option from being found merely as part of a longer one.
    EXPECT_NE(sim.printed().find("  " + option + " "), std::string::npos) << sim.printed();
    std::string inManual;
    // Manual pages write a plain hyphen as \-, so --path-file is searched for as \-\-path\-file.
    for (const char c : option) inManual += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(contents(TS440_SOURCE_DIR "/doc/ts440sim.1").find(inManual), std::string::npos) << inManual;
    EXPECT_NE(contents(TS440_SOURCE_DIR "/doc/guide/simulated-radio.md").find(option), std::string::npos) << option;
}

// The options are the table's: a new row is checked without a list kept here.
std::vector<std::string> tableOptions() {
    std::vector<std::string> names;
    for (const cli::Entry& option : sim::optionEntries()) names.push_back("--" + std::string(option.name));
    return names;
}

INSTANTIATE_TEST_SUITE_P(Options, DocumentedOption, testing::ValuesIn(tableOptions()),
                         [](const testing::TestParamInfo<std::string>& shown) {
                             // GoogleTest allows letters, digits and underscores in such names, so
                             // the hyphens are dropped: --path-file becomes pathfile. Two options
                             // that differ only in hyphens would get the same name, which
                             // GoogleTest rejects.
                             std::string name;
                             for (const char c : std::string(shown.param)) {
                                 if (c != '-') name += c;
                             }
                             return name;
                         });

class BadOptions : public testing::TestWithParam<std::vector<std::string>> {};

// The line that says what was wrong stays in sight: no usage text under it.
TEST_P(BadOptions, EndWithStatusTwoAndOneLinePointingToTheHelp) {
    ScratchDirectory scratch;
    Simulator sim(scratch, GetParam());
    EXPECT_EQ(sim.exitStatus(10s), 2);
    const std::string complaint = sim.complaints();
    const std::string hint = "Try 'ts440sim --help' for more information.\n";
    EXPECT_EQ(complaint.rfind("ts440sim: ", 0), 0u) << complaint;
    // The first newline must be followed by the hint and nothing more. With a complaint of 30
    // characters the newline is at 30, and 30 + 1 + the hint's 44 gives a total of 75; another
    // line in between would make the text longer.
    EXPECT_EQ(complaint.find('\n') + 1 + hint.size(), complaint.size()) << complaint;
    EXPECT_TRUE(complaint.ends_with(hint)) << complaint;
    EXPECT_EQ(sim.printed(), "");
}

// The cases cover an unknown option, a missing value, values outside the range or not numeric, a
// number with a unit, an empty value, and a word that is no option at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptions,
    testing::Values(std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--model"},
                    std::vector<std::string>{"--model", "12"}, std::vector<std::string>{"--model", "x"},
                    std::vector<std::string>{"--cut", "-1"}, std::vector<std::string>{"--late", "soon"},
                    std::vector<std::string>{"--slow", "-5"}, std::vector<std::string>{"--turnaround", "20ms"},
                    std::vector<std::string>{"--flood", ""}, std::vector<std::string>{"device"}));

TEST(Ts440sim, AMissingDeviceIsASystemFailure) {
    ScratchDirectory scratch;
    Simulator sim(scratch, {"--device", scratch.file("no-such-device")});
    EXPECT_EQ(sim.exitStatus(10s), 1);
    const std::string complaint = sim.complaints();
    EXPECT_EQ(complaint.rfind("ts440sim: ", 0), 0u) << complaint;
    // The first newline is also the last character, so there is exactly one line. The hint to
    // --help is absent because the command line itself was in order.
    EXPECT_EQ(complaint.find('\n'), complaint.size() - 1) << complaint;
    EXPECT_EQ(sim.printed(), "");
}

TEST(Ts440sim, ServesAnExistingDevice) {
    // A pty slave stands in for one end of a null-modem cable.
    ScratchDirectory scratch;
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. grantpt and
    // unlockpt must both succeed before the other end can be opened by name.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // ptsname returns a pointer into a buffer that a later call may overwrite, so the name is
    // copied into a string.
    const std::string device = ::ptsname(master);
    Simulator sim(scratch, {"--device", device, "--no-pacing", "--turnaround", "0"});
    // No path file is asked for, so the line on standard output is the sign that the device is
    // open and can be written to.
    ASSERT_TRUE(waitForText(scratch.file("stdout"), "\n"));
    EXPECT_EQ(sim.printed(), device + "\n");
    ASSERT_EQ(::write(master, "ID;\r", 4), 4);
    std::string got;
    const auto end = Clock::now() + 5s;
    // The reply may arrive in pieces, so reading goes on until six characters are there or five
    // seconds have passed. Each poll waits at most 100 ms, which lets the deadline be checked even
    // when nothing comes.
    while (got.size() < 6 && Clock::now() < end) {
        pollfd watch{master, POLLIN, 0};
        if (::poll(&watch, 1, 100) <= 0) continue;
        char bytes[16];
        const ssize_t n = ::read(master, bytes, sizeof bytes);
        // A read that fails returns -1, which must not be turned into a length; the loop simply
        // tries again until its deadline.
        if (n > 0) got.append(bytes, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "ID004;");
    EXPECT_EQ(sim.endWith(SIGTERM), 0);
    ::close(master);
}

}  // namespace
