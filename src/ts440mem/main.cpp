// ts440mem: the memory file RXM440.MEM to and from CHIRP's generic CSV.
// Exit status 0: done; 1: bad input or a file problem, nothing written;
// 2: the command line was not understood.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/file_store.h"
#include "memory/memory_file.h"
#include "ts440mem/conversion.h"

namespace {

constexpr int exitDone = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr std::string_view standardStream = "-";

constexpr std::string_view usageText =
    "usage: ts440mem export [FILE]            memory file (default ./RXM440.MEM) to CSV on stdout\n"
    "       ts440mem import CSV [-o FILE]     CSV (- for stdin) to a memory file (default ./RXM440.MEM,\n"
    "                                         - for stdout)\n"
    "       ts440mem list [FILE]              the memory file's channels as a table\n"
    "       ts440mem --help | --version\n";

void say(std::string_view line) { std::cerr << line << '\n'; }

bool readStandardInput(std::string& content) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    content = std::move(bytes);
    return true;
}

bool writeStandardOutput(std::string_view bytes) {
    std::cout << bytes;
    std::cout.flush();
    return static_cast<bool>(std::cout);
}

// The whole file, or a message and nothing.
std::optional<std::string> contentOf(memory::FileStore& files, std::string_view name) {
    std::string content;
    if (name == standardStream) {
        if (readStandardInput(content)) return content;
        say("ts440mem: cannot read the standard input");
        return std::nullopt;
    }
    const memory::FileProblem problem = files.readAll(name, content);
    if (problem == memory::FileProblem::none) return content;
    say("ts440mem: " + std::string(name) + ": " + std::string(memory::fileProblemMessage(problem)));
    return std::nullopt;
}

std::string displayName(std::string_view name) { return name == standardStream ? "<stdin>" : std::string(name); }

int exportCsv(memory::FileStore& files, std::string_view memoryFile, bool asTable) {
    const std::optional<std::string> bytes = contentOf(files, memoryFile);
    if (!bytes) return exitFailure;
    const ts440mem::MemoryFileChannels read = ts440mem::channelsOfMemoryFile(*bytes, displayName(memoryFile));
    for (const std::string& note : read.notes) say(note);
    const std::string text = asTable ? ts440mem::channelTable(read.channels) : ts440mem::csvOf(read.channels);
    if (!writeStandardOutput(text)) {
        say("ts440mem: cannot write the standard output");
        return exitFailure;
    }
    return exitDone;
}

int importCsv(memory::FileStore& files, std::string_view csvFile, std::string_view memoryFile) {
    const std::optional<std::string> bytes = contentOf(files, csvFile);
    if (!bytes) return exitFailure;
    const ts440mem::CsvChannels read = ts440mem::channelsOfCsv(*bytes, displayName(csvFile));
    if (!read.errors.empty()) {
        for (const std::string& error : read.errors) say(error);
        say("ts440mem: nothing written");
        return exitFailure;
    }
    const std::string content = ts440mem::memoryFileOf(read.channels);
    if (memoryFile == standardStream) {
        if (writeStandardOutput(content)) return exitDone;
        say("ts440mem: cannot write the standard output");
        return exitFailure;
    }
    const memory::FileProblem problem = files.replace(memoryFile, content);
    if (problem == memory::FileProblem::none) return exitDone;
    say("ts440mem: " + std::string(memoryFile) + ": " + std::string(memory::fileProblemMessage(problem)) +
        "; the file is as it was");
    return exitFailure;
}

int usage(std::string_view problem) {
    say("ts440mem: " + std::string(problem));
    std::cerr << usageText;
    return exitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return usage("no command given");
    const std::string_view command = args.front();
    if (command == "--help" || command == "-h") {
        std::cout << usageText;
        return exitDone;
    }
    if (command == "--version") {
        std::cout << "ts440mem " << TS440_VERSION << '\n';
        return exitDone;
    }
    const auto files = memory::makeDiskFileStore();
    const std::string_view defaultFile = memory::memoryFileName;
    if (command == "export" || command == "list") {
        if (args.size() > 2) return usage("too many arguments for " + std::string(command));
        return exportCsv(*files, args.size() == 2 ? args[1] : defaultFile, command == "list");
    }
    if (command == "import") {
        std::optional<std::string_view> csv;
        std::string_view output = defaultFile;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "-o" || args[i] == "--output") {
                if (i + 1 == args.size()) return usage("-o needs a file name");
                output = args[++i];
            } else if (!csv) {
                csv = args[i];
            } else {
                return usage("too many arguments for import");
            }
        }
        if (!csv) return usage("import needs a CSV file");
        return importCsv(*files, *csv, output);
    }
    return usage("unknown command: " + std::string(command));
}
