// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the memory file: the bytes it holds, and what a failed save leaves
// behind, through a store of the tests' own and through the disk store in a
// directory of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>

#include "memory/memory_file.h"
#include "memory_rig.h"

namespace memory {
namespace {

// Every channel full, all in USB.
MemoryBank fullUsbBank() {
    // Receive replies fill all the channels, but transmit replies only those from
    // firstSplitChannel on, the ones whose transmit half is saved. Both loops pass the mode as
    // '2', so a test can compare two banks built by separate calls.
    MemoryBank bank;
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        bank.rxReply[channel] = receiveReply(channel, channelHertz(channel), '2');
    }
    for (int channel = firstSplitChannel; channel <= lastChannel; ++channel) {
        bank.txReply[channel] = transmitReply(channel, transmitHertz(channel), '2');
    }
    return bank;
}

TEST(MemoryFileContent, AnEmptyReadOutIs440Bytes) {
    // 100 receive records and 10 transmit records make 110. An empty one still takes four bytes,
    // two quotes, CR and LF, so the file has 110 * 4 = 440 bytes.
    const std::string content = memoryFileContent(MemoryBank{});
    EXPECT_EQ(content.size(), 440u);
    std::string expected;
    for (int i = 0; i < 110; ++i) expected += "\"\"\r\n";
    EXPECT_EQ(content, expected);
}

TEST(MemoryFileContent, ReceiveRepliesThenTransmitReplies) {
    // The replies sit at the edges of both ranges, so a loop that is off by one moves or loses one
    // of them. The expected text is 1 + 98 + 1 receive records and then 1 + 8 + 1 transmit
    // records, 110 in all.
    MemoryBank bank;
    bank.rxReply[0] = "MR0 00A;";
    bank.rxReply[99] = "MR0 99B;";
    bank.txReply[90] = "MR1 90C;";
    bank.txReply[99] = "MR1 99D;";
    bank.txReply[5] = "never written";  // only 90..99 have a transmit half
    bank.rxReply[100] = "never written";
    std::string expected = "\"MR0 00A;\"\r\n";
    for (int i = 1; i < 99; ++i) expected += "\"\"\r\n";
    expected += "\"MR0 99B;\"\r\n\"MR1 90C;\"\r\n";
    for (int i = 91; i < 99; ++i) expected += "\"\"\r\n";
    expected += "\"MR1 99D;\"\r\n";
    EXPECT_EQ(memoryFileContent(bank), expected);
}

TEST(MemoryFileContent, UnwritableReplyBytesAreDroppedSoEveryRecordReadsBack) {
    MemoryBank bank;
    // The explicit length of 10 is needed because the text contains a NUL, at which a plain
    // literal would end. The quote, the 0x1A and the NUL are the three bytes that must go, which
    // leaves "MR0 03;".
    bank.rxReply[3] = std::string("MR0 \"03\x1A\0;", 10);
    const std::string content = memoryFileContent(bank);
    MemoryFileCursor cursor{content};
    int records = 0;
    std::string fourth;
    while (const auto text = readMemoryRecord(cursor)) {
        // The count is raised after this test, so 3 means the fourth record, the one of channel 3.
        // Had the quote or the 0x1A been written, the records would no longer line up with the
        // channels.
        if (records == 3) fourth = *text;
        ++records;
    }
    EXPECT_EQ(records, 110);
    EXPECT_EQ(fourth, "MR0 03;");
}

TEST(MemoryFileContent, ControlBytesOfRepliesAreDroppedSoTheFileRunsNothingInATerminal) {
    MemoryBank bank;
    bank.rxReply[0] = "MR0 00\x1b]0;owned\x07;";    // a window title
    bank.rxReply[1] = "MR0 01\x1b[2J\x1b[?1049l;";  // clear, leave the alternate screen
    // The literal is cut in two after the escape byte, because "c" is also a hexadecimal digit and
    // would otherwise be read as part of the \x escape.
    bank.rxReply[2] =
        "MR0 02\x1b"
        "c\r\n\x7f\x01;";  // reset, line ends, DEL
    bank.txReply[99] = "MR1 99\x0c\x1f;";
    const std::string content = memoryFileContent(bank);
    // Only the record ends remain of all control bytes.
    const auto controls = std::count_if(content.begin(), content.end(), [](char byte) {
        // The cast matters where char is signed: a byte from 0x80 up would be negative there, and
        // would be counted as a control byte.
        return static_cast<unsigned char>(byte) < 0x20 || byte == '\x7f';
    });
    // CR and LF at the end of each of the 110 records make 220. The printable rest of a sequence
    // stays in the file, harmless without its escape byte, as the next checks show.
    EXPECT_EQ(controls, 220);
    EXPECT_TRUE(content.starts_with("\"MR0 00]0;owned;\"\r\n\"MR0 01[2J[?1049l;\"\r\n"));
    EXPECT_NE(content.find("\"MR0 02c;\"\r\n"), std::string::npos);
    EXPECT_NE(content.find("\"MR1 99;\"\r\n"), std::string::npos);
}

TEST(MemoryFileContent, ACleanRadioIsSavedByteForByte) {
    // The expected text is put together without any filtering, so this fails if the dropping of
    // bytes ever touches an ordinary reply.
    const MemoryBank bank = fullUsbBank();
    std::string expected;
    for (int channel = 0; channel <= 99; ++channel) expected += "\"" + bank.rxReply[channel] + "\"\r\n";
    for (int channel = 90; channel <= 99; ++channel) expected += "\"" + bank.txReply[channel] + "\"\r\n";
    EXPECT_EQ(memoryFileContent(bank), expected);
}

// Every record of a file, read the way the loading screen reads them.
std::vector<std::string> allRecords(const std::string& file) {
    MemoryFileCursor cursor{file};
    std::vector<std::string> texts;
    while (auto text = readMemoryRecord(cursor)) texts.push_back(*text);
    return texts;
}

TEST(MemoryFileContent, LineFeedOnlyAndByteOrderMarkFilesReadLikeTheSavedFile) {
    const std::string saved = memoryFileContent(fullUsbBank());
    std::string lineFeedOnly;
    for (const char byte : saved) {
        if (byte != '\r') lineFeedOnly += byte;
    }
    const std::vector<std::string> expected = allRecords(saved);
    // Checked before the comparisons, because a reader that returned nothing for any of the files
    // would otherwise make them all equal.
    ASSERT_EQ(expected.size(), 110u);
    EXPECT_EQ(allRecords(lineFeedOnly), expected);
    EXPECT_EQ(allRecords("\xEF\xBB\xBF" + saved), expected);
    EXPECT_EQ(allRecords("\xEF\xBB\xBF" + lineFeedOnly), expected);
}

TEST(SaveMemoryFile, WritesTheBankThroughTheStore) {
    Rig rig;
    // 5000 bytes is more than the 3080 of the new file, so a save that wrote over the start
    // without replacing the whole would leave a tail of "o" behind.
    rig.store.files[std::string(memoryFileName)] = std::string(5000, 'o');  // an earlier, longer file
    const MemoryBank bank = fullUsbBank();
    saveMemoryFile(rig.console, bank, rig.store);
    EXPECT_EQ(rig.store.files.at(std::string(memoryFileName)), memoryFileContent(bank));
    // Each of the 110 replies is 24 bytes long, and the quotes and line ends add 4 bytes a record:
    // 2640 + 440 = 3080.
    EXPECT_EQ(memoryFileContent(bank).size(), 110u * 24u + 440u);
    EXPECT_EQ(rig.store.files.size(), 1u);
}

struct SaveFailure {
    FileProblem problem;
    std::string_view message;
};

// Several problems may share one message: accessDenied and other both show as a path error, while
// a locked file shows as "Permission denied". The rig is made anew for each case, so the screen
// cannot still show the message of the case before.
TEST(SaveMemoryFile, AFailedSaveEndsTheProgramAndKeepsTheEarlierFile) {
    const std::vector<SaveFailure> failures{
        {FileProblem::diskFull, "Disk full"},
        {FileProblem::accessDenied, "Path/File access error"},
        {FileProblem::locked, "Permission denied"},
        {FileProblem::other, "Path/File access error"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(std::string(failure.message));
        Rig rig;
        rig.store.files[std::string(memoryFileName)] = "earlier content";
        rig.store.replaceProblem = failure.problem;
        EXPECT_THROW(saveMemoryFile(rig.console, fullUsbBank(), rig.store), console::ProgramEnd);
        EXPECT_TRUE(showsText(rig.console.screen(), std::string(failure.message) + " in module"));
        EXPECT_EQ(rig.store.files.at(std::string(memoryFileName)), "earlier content");
    }
}

// A read-out that took the radio minutes is never lost to a failed save.
TEST(SaveMemoryFile, AFailedSaveKeepsTheReadOutAsideAndNamesItForStderr) {
    for (const FileProblem problem : {FileProblem::diskFull, FileProblem::accessDenied, FileProblem::locked}) {
        Rig rig;
        rig.store.files[std::string(memoryFileName)] = "earlier content";
        rig.store.replaceProblem = problem;
        try {
            // The save must leave by an exception. If it returns, the next line records a failure,
            // since the checks in the handler would otherwise be skipped without a trace.
            saveMemoryFile(rig.console, fullUsbBank(), rig.store);
            ADD_FAILURE() << "no failure";
        } catch (const console::ProgramEnd& end) {
            EXPECT_EQ(end.diagnostic, "RXM440.MEM; the read-out is kept in RXM440.MEM.kept");
        }
        EXPECT_EQ(rig.store.files.at("RXM440.MEM.kept"), memoryFileContent(fullUsbBank()));
        EXPECT_EQ(rig.store.files.at(std::string(memoryFileName)), "earlier content");
    }
    Rig rig;
    rig.store.replaceProblem = FileProblem::diskFull;
    // Now both the save and the keeping aside fail. The message on the screen stays that of the
    // first problem, and only the diagnostic tells that no copy was kept.
    rig.store.keepAsideFails = true;
    try {
        saveMemoryFile(rig.console, fullUsbBank(), rig.store);
        ADD_FAILURE() << "no failure";
    } catch (const console::ProgramEnd& end) {
        EXPECT_EQ(end.failure, "Disk full") << "the report is as it was";
        EXPECT_EQ(end.diagnostic, "RXM440.MEM; the read-out could not be kept either (RXM440.MEM)");
    }
}

// The disk store in a fresh current directory.
class DiskStore : public ::testing::Test {
protected:
    // The iterator leaves out only "." and "..", so hidden names are listed too. That is how the
    // tests notice a temporary file left behind, since those begin with a dot.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory_.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    // A file that cannot be opened reads as empty, so comparing with some expected text also shows
    // that the file is there.
    static std::string contentOf(const std::string& name) {
        std::ifstream file(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    // The stream is a temporary, closed at the end of its statement, so the content is on file
    // before the mode changes. The mode is set with chmod because a create would be narrowed by
    // the umask.
    static void write(const std::string& name, const std::string& content, mode_t mode) {
        std::ofstream(name, std::ios::binary) << content;
        ASSERT_EQ(::chmod(name.c_str(), mode), 0);
    }
    // Follows symbolic links and so describes the target; tests that need the link itself call
    // lstat.
    static struct stat statOf(const std::string& name) {
        struct stat info {};
        EXPECT_EQ(::stat(name.c_str(), &info), 0);
        return info;
    }
    // Runs `step` in a child process and gives back the problem it reported.
    static FileProblem inChild(const std::function<FileProblem()>& step) {
        // A fork keeps changes to the whole process, such as limits, signal handling or the user
        // id, away from the test runner. Only the exit status comes back, so the problem must fit
        // in one byte and whatever else the step writes to memory is lost.
        const pid_t child = ::fork();
        // _exit leaves at once, without the exit handlers and buffered output the child inherited
        // from the test runner.
        if (child == 0) ::_exit(static_cast<int>(step()));
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        return static_cast<FileProblem>(WEXITSTATUS(status));
    }

    // Members are built in this order and destroyed in reverse, so the scratch directory is there
    // before the store is made and outlasts it.
    ScratchDirectory directory_;
    const std::string name{memoryFileName};
    std::unique_ptr<FileStore> store = makeDiskFileStore();
};

TEST_F(DiskStore, CreatesTheFileWithTheModeOfAPlainCreate) {
    // The umask belongs to the whole process, so it is fixed for this one call and then put back.
    // A plain create asks for 0666, and 0666 without the bits of 022 is 0644.
    const mode_t mask = ::umask(022);
    EXPECT_EQ(store->replace(name, "new content"), FileProblem::none);
    ::umask(mask);
    EXPECT_EQ(contentOf(name), "new content");
    EXPECT_EQ(statOf(name).st_mode & 07777, 0644u);
    EXPECT_EQ(entries(), std::set<std::string>{name});
}

TEST_F(DiskStore, ReplacesALongerFileByRenameKeepingItsPermissionBits) {
    write(name, std::string(10000, 'o'), 0640);
    // The inode number tells a rename from writing in place: a file that was written over would
    // keep its number.
    const ino_t before = statOf(name).st_ino;
    EXPECT_EQ(store->replace(name, "short"), FileProblem::none);
    EXPECT_EQ(contentOf(name), "short");
    EXPECT_EQ(statOf(name).st_mode & 07777, 0640u);
    EXPECT_NE(statOf(name).st_ino, before);  // a new file took the old one's name
    EXPECT_EQ(entries(), std::set<std::string>{name});
}

TEST_F(DiskStore, ReadsBackWhatItWroteAndTellsAMissingFile) {
    std::string content;
    EXPECT_EQ(store->readAll(name, content), FileProblem::notFound);
    // A NUL and a 0x1A at the end show that the store itself passes bytes through unchanged;
    // dropping them is the work of memoryFileContent.
    const std::string bytes = memoryFileContent(fullUsbBank()) + std::string("\0\x1A", 2);
    ASSERT_EQ(store->replace(name, bytes), FileProblem::none);
    EXPECT_EQ(store->readAll(name, content), FileProblem::none);
    EXPECT_EQ(content, bytes);
}

TEST_F(DiskStore, AFileLockedByAnotherProgramIsLeftAlone) {
    write(name, "earlier", 0644);
    const int holder = ::open(name.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    // An flock lock belongs to the open file description, not to the process, so the store's own
    // open of the file conflicts with this one although both are in the same program.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(store->replace(name, "new"), FileProblem::locked);
    ::close(holder);
    EXPECT_EQ(contentOf(name), "earlier");
    EXPECT_EQ(entries(), std::set<std::string>{name});
}

TEST_F(DiskStore, AFileSizeLimitIsAFullDiskAndLeavesTheEarlierFile) {
    write(name, "earlier", 0644);
    const FileProblem problem = inChild([this] {
        // Writing past the size limit raises SIGXFSZ, which would end the child. With the signal
        // ignored, the write fails with an error that the store can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        // Returning none when the limit cannot be set makes the check for diskFull fail, so a
        // missing precondition does not look like a pass. The limit of 100 bytes lies below the
        // 1000 to be written.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return FileProblem::none;
        return store->replace(name, std::string(1000, 'n'));
    });
    EXPECT_EQ(problem, FileProblem::diskFull);
    EXPECT_EQ(contentOf(name), "earlier");
    EXPECT_EQ(entries(), std::set<std::string>{name});
}

// Root writes any file; a plain user is what meets read-only files.
constexpr uid_t nobody = 65534;

// A plain user meets a file or a directory it may not write.
struct Refusal {
    const char* what;
    mode_t fileMode;
    mode_t directoryMode;
};

// Found by GoogleTest through the type's namespace. Without it, a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const Refusal& shown, std::ostream* out) { *out << shown.what; }

class DiskStoreRefusal : public DiskStore, public ::testing::WithParamInterface<Refusal> {};

TEST_P(DiskStoreRefusal, RefusesAPlainUserAndKeepsTheEarlierFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    write(name, "earlier", GetParam().fileMode);
    ASSERT_EQ(::chmod(".", GetParam().directoryMode), 0);
    const FileProblem problem = inChild([this] {
        // The group goes first, because a process that has given up root may no longer change its
        // group. If either call fails, none is returned and the check for accessDenied fails.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) return FileProblem::none;
        return store->replace(name, "new");
    });
    EXPECT_EQ(problem, FileProblem::accessDenied);
    EXPECT_EQ(contentOf(name), "earlier");
    EXPECT_EQ(entries(), std::set<std::string>{name});
}

// Each case has a single obstacle. The read-only file lies in a directory open to all, while the
// other file could be written but its directory takes no new names from a plain user.
INSTANTIATE_TEST_SUITE_P(Modes, DiskStoreRefusal,
                         ::testing::Values(Refusal{"readOnlyFile", 0444, 0777},
                                           Refusal{"readOnlyDirectory", 0666, 0755}),
                         [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.what); });

// ---- Only regular files, only so much of them, every failure explained ---------

// Runs `step` in a child that SIGALRM ends after five seconds: a step that
// would hang shows as a child that did not exit.
FileProblem withinFiveSeconds(const std::function<FileProblem()>& step) {
    // The alarm's default action ends the child with a signal, so WIFEXITED is false for a step
    // that hung. Results other than the exit status stay in the child.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(5);
        ::_exit(static_cast<int>(step()));
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the step hung";
    return WIFEXITED(status) ? static_cast<FileProblem>(WEXITSTATUS(status)) : FileProblem::none;
}

// The function receives the memory file's name and puts something there that is not a regular
// file. It runs in the scratch directory, so the relative name is enough.
struct NotAFile {
    const char* what;
    std::function<void(const std::string&)> make;
};
void PrintTo(const NotAFile& shown, std::ostream* out) { *out << shown.what; }

class DiskStoreNotAFile : public DiskStore, public ::testing::WithParamInterface<NotAFile> {};

TEST_P(DiskStoreNotAFile, IsRefusedAtOnceForReadingAndSaving) {
    GetParam().make(name);
    const FileProblem read = withinFiveSeconds([this] {
        std::string content;
        return store->readAll(name, content);
    });
    EXPECT_EQ(read, FileProblem::other);
    EXPECT_EQ(withinFiveSeconds([this] { return store->replace(name, "new"); }), FileProblem::other);
    std::string content;
    // Read once more in this process: the earlier attempts ran in children, whose copies of the
    // store took their failure details with them.
    ASSERT_EQ(store->readAll(name, content), FileProblem::other);
    EXPECT_EQ(store->problemDetail(name), (directory_.path() / name).string() + ": not a regular file");
    // Nothing was put in its place.
    struct stat info {};
    // lstat does not follow links, so this also notices a link that was replaced by a regular
    // file.
    ASSERT_EQ(::lstat(name.c_str(), &info), 0);
    EXPECT_FALSE(S_ISREG(info.st_mode));
}

// The kinds fail in different ways when opened carelessly: a FIFO blocks until the other end is
// opened, /dev/zero never ends, and /dev/null reads as an empty file and swallows what is written.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DiskStoreNotAFile,
    ::testing::Values(
        NotAFile{"fifo", [](const std::string& n) { ASSERT_EQ(::mkfifo(n.c_str(), 0644), 0); }},
        NotAFile{"linkToDevZero", [](const std::string& n) { ASSERT_EQ(::symlink("/dev/zero", n.c_str()), 0); }},
        NotAFile{"linkToDevNull", [](const std::string& n) { ASSERT_EQ(::symlink("/dev/null", n.c_str()), 0); }},
        NotAFile{"directory", [](const std::string& n) { ASSERT_EQ(::mkdir(n.c_str(), 0755), 0); }}),
    [](const ::testing::TestParamInfo<NotAFile>& param) { return std::string(param.param.what); });

TEST_F(DiskStore, AFileLargerThanAnyTheProgramWritesIsReadOnlyToTheLimit) {
    write(name, std::string(fileReadLimit * 16, 'x'), 0644);
    std::string content;
    ASSERT_EQ(store->readAll(name, content), FileProblem::none);
    // The read succeeds and gives exactly the limit, so a longer file is cut short and not
    // reported as a problem.
    EXPECT_EQ(content.size(), fileReadLimit);
    // The largest file the program writes: 110 records of 512-byte replies.
    MemoryBank longest;
    for (auto& reply : longest.rxReply) reply.assign(512, 'r');
    for (auto& reply : longest.txReply) reply.assign(512, 't');
    // With four bytes around each reply this is 110 * 516 = 56760 bytes. It has to stay below the
    // limit, or the program could not read back all of a file it saved.
    EXPECT_LT(memoryFileContent(longest).size(), fileReadLimit);
}

TEST_F(DiskStore, AReadOnlyFileIsRefusedByItsModeBitsEvenToRoot) {
    // None of these modes has a write bit for anyone, and 0555 shows that execute bits make no
    // difference.
    for (const mode_t mode : {0444, 0400, 0555}) {
        SCOPED_TRACE(mode);
        write(name, "earlier", static_cast<mode_t>(mode));
        EXPECT_EQ(store->replace(name, "new"), FileProblem::accessDenied);
        EXPECT_EQ(contentOf(name), "earlier");
        EXPECT_EQ(entries(), std::set<std::string>{name});
        // Only the start is compared, the full path with 1 for the slash, since the reason that
        // follows may carry an added explanation.
        EXPECT_EQ(store->problemDetail(name).substr(0, directory_.path().string().size() + 1 + name.size()),
                  (directory_.path() / name).string());
        EXPECT_NE(store->problemDetail(name).find("Permission denied"), std::string::npos);
        // Makes the file writable again, so that the next round can rewrite it when the tests run
        // as a plain user.
        ASSERT_EQ(::chmod(name.c_str(), 0644), 0);
    }
}

TEST_F(DiskStore, SavingThroughASymlinkReplacesItsTargetAndKeepsTheLink) {
    ASSERT_EQ(::mkdir("kept", 0755), 0);
    write("kept/radio.mem", "earlier", 0640);
    ASSERT_EQ(::symlink("kept/radio.mem", name.c_str()), 0);
    // Taken from the target, because it is the target that must be replaced. A rename onto the
    // link's own name would leave the old target untouched and turn the link into a file.
    const ino_t before = statOf("kept/radio.mem").st_ino;
    ASSERT_EQ(store->replace(name, "new content"), FileProblem::none);
    struct stat link {};
    ASSERT_EQ(::lstat(name.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(std::filesystem::read_symlink(name), "kept/radio.mem");
    EXPECT_EQ(contentOf("kept/radio.mem"), "new content");
    EXPECT_NE(statOf("kept/radio.mem").st_ino, before);  // renamed over, not written in place
    EXPECT_EQ(statOf("kept/radio.mem").st_mode & 07777, 0640u);
    // One entry means that no temporary file stayed in the target's directory either, which the
    // listing of the scratch directory would not show.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("kept"), {}), 1);
    std::string content;
    ASSERT_EQ(store->readAll(name, content), FileProblem::none);
    EXPECT_EQ(content, "new content");
}

TEST_F(DiskStore, SavingThroughADanglingSymlinkCreatesItsTarget) {
    ASSERT_EQ(::symlink("elsewhere.mem", name.c_str()), 0);
    ASSERT_EQ(store->replace(name, "new"), FileProblem::none);
    EXPECT_EQ(std::filesystem::read_symlink(name), "elsewhere.mem");
    EXPECT_EQ(contentOf("elsewhere.mem"), "new");
}

TEST_F(DiskStore, AMissingFileIsNamedWithItsFullPathAndTheSystemsReason) {
    std::string content;
    ASSERT_EQ(store->readAll(name, content), FileProblem::notFound);
    EXPECT_EQ(store->problemDetail(name), (directory_.path() / name).string() + ": No such file or directory");
}

TEST_F(DiskStore, TheProgramsFailureCarriesThePathAndReasonForStderr) {
    Rig rig;
    try {
        readMemoryFile(rig.console, *store);
        ADD_FAILURE() << "no failure";
    } catch (const console::ProgramEnd& end) {
        EXPECT_EQ(end.failure, "File not found");
        EXPECT_EQ(end.diagnostic, (directory_.path() / name).string() + ": No such file or directory");
    }
    write(name, "earlier", 0444);
    try {
        saveMemoryFile(rig.console, fullUsbBank(), *store);
        ADD_FAILURE() << "no failure";
    } catch (const console::ProgramEnd& end) {
        EXPECT_EQ(end.failure, "Path/File access error");
        const std::string path = (directory_.path() / name).string();
        // The diagnostic has two halves, parted by the first semicolon: the store's account of the
        // problem, and where the read-out went.
        EXPECT_EQ(end.diagnostic.substr(0, end.diagnostic.find(';')),
                  path + ": Permission denied (the file is read-only)");
        // The time in the kept file's name is not known beforehand, so the comparison ends at the
        // dot before it: 26 characters of text, the path and that dot make 27 plus the path's
        // length.
        EXPECT_EQ(end.diagnostic.substr(end.diagnostic.find(';')).substr(0, 27 + path.size()),
                  "; the read-out is kept in " + path + ".");
    }
}

// "RXM440.MEM.20270102-153012", or with "-2" to "-9" behind when taken.
bool keptName(const std::string& kept, const std::string& name) {
    // Matched against what follows the memory file's name, so the dot in that name needs no
    // escaping. ".20270102-153012" and ".20270102-153012-2" match; "-1" at the end does not.
    static const std::regex stamped(R"(\.[0-9]{8}-[0-9]{6}(-[2-9])?)");
    return kept.starts_with(name) && std::regex_match(kept.substr(name.size()), stamped);
}

TEST_F(DiskStore, AReadOnlyFileKeepsTheReadOutBesideItWrittenAsSafely) {
    write(name, "earlier", 0444);
    const MemoryBank bank = fullUsbBank();
    Rig rig;
    std::string diagnostic;
    try {
        saveMemoryFile(rig.console, bank, *store);
    } catch (const console::ProgramEnd& end) {
        diagnostic = end.diagnostic;
    }
    EXPECT_TRUE(showsText(rig.console.screen(), "Path/File access error in module")) << "the report is as it was";
    EXPECT_EQ(contentOf(name), "earlier");
    std::set<std::string> kept = entries();
    kept.erase(name);
    // ASSERT, because the next line takes the first name of the set, which must not be empty.
    ASSERT_EQ(kept.size(), 1u) << "the kept file and nothing else beside the memory file";
    const std::string keptFile = *kept.begin();
    EXPECT_TRUE(keptName(keptFile, name)) << keptFile;
    EXPECT_EQ(contentOf(keptFile), memoryFileContent(bank));
    EXPECT_TRUE(diagnostic.ends_with("; the read-out is kept in " + (directory_.path() / keptFile).string()))
        << diagnostic;
    // A second failure on the same second does not overwrite the first.
    EXPECT_THROW(saveMemoryFile(rig.console, bank, *store), console::ProgramEnd);
    // The memory file and two kept files make three. Had the second save taken the first one's
    // name, there would be only two.
    EXPECT_GE(entries().size(), 3u);
}

TEST_F(DiskStore, AFolderThatTakesNoFileKeepsTheReadOutInTheStateFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    write(name, "earlier", 0444);
    std::filesystem::create_directories("state");
    // The state folder is open to all, since the child creates a folder in it as another user. The
    // scratch directory is then closed to that user, which leaves the state folder as the only
    // place to write.
    ASSERT_EQ(::chmod("state", 0777), 0);
    ASSERT_EQ(::chmod(".", 0755), 0);
    const std::string state = (directory_.path() / "state").string();
    const pid_t child = ::fork();
    if (child == 0) {
        // Each step has its own exit code, so the status that the parent compares with 0 tells
        // whether the change of user (10), the refused save (11) or the kept copy (12) went wrong.
        // The environment is changed only in the child.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(10);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        if (store->replace(name, "new") != FileProblem::accessDenied) ::_exit(11);
        const std::optional<std::string> kept = store->keepAside(name, "the read-out");
        ::_exit(kept && kept->starts_with(state + "/ts440ctl/" + name + ".") ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(entries(), (std::set<std::string>{name, "state"}));
    const auto keptFiles = std::filesystem::directory_iterator(state + "/ts440ctl");
    // An empty folder gives the end iterator, which must not be dereferenced, so the test stops
    // here in that case.
    ASSERT_NE(keptFiles, std::filesystem::directory_iterator());
    EXPECT_TRUE(keptName(keptFiles->path().filename().string(), name));
    EXPECT_EQ(contentOf(keptFiles->path().string()), "the read-out");
    // The folder is open to its owner alone, however wide the mode of the folder around it.
    EXPECT_EQ(statOf(state + "/ts440ctl").st_mode & 07777, 0700u);
}

// The first argument wins if it is absolute. A relative one is passed over for the home folder,
// where ".local/state" is added, and with neither of them given the result is an empty path.
TEST(StateFolder, XdgStateHomeFirstThenHomeAndOnlyAbsolutePaths) {
    EXPECT_EQ(stateFolder("/s", "/h"), "/s/ts440ctl");
    EXPECT_EQ(stateFolder(nullptr, "/home/op"), "/home/op/.local/state/ts440ctl");
    EXPECT_EQ(stateFolder("relative", "/home/op"), "/home/op/.local/state/ts440ctl");
    EXPECT_EQ(stateFolder("", ""), "");
    EXPECT_EQ(stateFolder(nullptr, nullptr), "");
}

// What a killed save left, and only that, goes at the next save.
TEST_F(DiskStore, ASaveRemovesTheTemporaryFilesKilledRunsLeft) {
    write(name, "earlier", 0644);
    // These three names have the form of the store's temporary files and differ only in state: old
    // and unlocked, just written, and old but locked. Only the first may be removed.
    const std::string stale = "." + name + ".ts440-k1ll3d";
    const std::string fresh = "." + name + ".ts440-wr1t1n";
    const std::string held = "." + name + ".ts440-h0ld3n";
    // Near misses, each made old below so that only the name can save it: a backup, a name without
    // the leading dot, and a temporary file that belongs to another file.
    const std::string others[] = {name + ".backup", name + ".ts440-abcdef", ".other.ts440-abcdef"};
    for (const std::string& file : {stale, fresh, held}) write(file, "part", 0600);
    for (const std::string& file : others) write(file, "mine", 0644);
    // Access and modification time, both an hour back. They are set after the files are written,
    // as writing would renew them, and the fresh file is left out of the loop.
    const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const std::string& file : {stale, held, others[0], others[1], others[2]}) {
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), hourAgo, 0), 0);
    }
    const int holder = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // a save still under way
    EXPECT_EQ(store->replace(name, "new"), FileProblem::none);
    ::close(holder);
    // Everything but the stale file is still there, and the save's own temporary file is gone,
    // having been renamed to the memory file.
    EXPECT_EQ(entries(), (std::set<std::string>{name, fresh, held, others[0], others[1], others[2]}));
    EXPECT_EQ(contentOf(name), "new");
}

TEST_F(DiskStore, RootReplacingAUsersFileKeepsItsOwnerAndMode) {
    // Only root may give a file to another user. A file that root creates belongs to root, so
    // without a change of owner the rename would take the file away from its user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    write(name, "earlier", 0640);
    ASSERT_EQ(::chown(name.c_str(), nobody, nobody), 0);
    EXPECT_EQ(store->replace(name, "new"), FileProblem::none);
    const struct stat info = statOf(name);
    EXPECT_EQ(info.st_uid, nobody);
    EXPECT_EQ(info.st_gid, nobody);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(contentOf(name), "new");
}

}  // namespace
}  // namespace memory
