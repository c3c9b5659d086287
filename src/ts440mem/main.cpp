// ts440mem: the memory file RXM440.MEM to and from CHIRP's generic CSV, and
// what loading one memory file over another would change.
// Exit status 0: done (also with fields the radio cannot keep, named on
// stderr); 1: bad input, a file problem, or such fields under --strict, and
// nothing written; 2: the command line was not understood.
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/file_store.h"
#include "memory/memory_file.h"
#include "ts440mem/conversion.h"
#include "ts440mem/input_file.h"
#include "ts440mem/shown_text.h"

namespace {

constexpr int exitDone = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
using ts440mem::standardStream;

constexpr std::string_view usageText =
    "usage: ts440mem export [FILE]            memory file (default ./RXM440.MEM) to CSV on stdout\n"
    "       ts440mem import CSV [-o FILE] [--into FILE] [--skip-bad] [--strict]\n"
    "                                         CSV (- for stdin) to a memory file (default ./RXM440.MEM,\n"
    "                                         - for stdout); --into: change only the CSV's channels of\n"
    "                                         this memory file (and write it, unless -o); --skip-bad:\n"
    "                                         leave out the rows the radio cannot hold; --strict: refuse\n"
    "                                         a CSV holding what the radio's memory cannot keep (names,\n"
    "                                         tones, ...)\n"
    "       ts440mem list [FILE]              the memory file's channels as a table\n"
    "       ts440mem diff OLD NEW             what loading the memory file NEW changes in a radio\n"
    "                                         holding OLD, channel by channel\n"
    "       ts440mem --help | --version\n";

// Every line names files and echoes values: nothing in it may drive the terminal.
void say(std::string_view line) { std::cerr << ts440mem::safeShown(line) << '\n'; }

bool writeStandardOutput(std::string_view bytes) {
    std::cout << bytes;
    std::cout.flush();
    return static_cast<bool>(std::cout);
}

std::string displayName(std::string_view name) { return name == standardStream ? "<stdin>" : std::string(name); }

// The whole input, or a message and nothing.
std::optional<std::string> contentOf(std::string_view name) {
    ts440mem::InputRead read = ts440mem::readInput(name);
    if (read.bytes) return std::move(read.bytes);
    say("ts440mem: " + displayName(name) + ": " + read.problem);
    return std::nullopt;
}

int exportCsv(std::string_view memoryFile, bool asTable) {
    const std::optional<std::string> bytes = contentOf(memoryFile);
    if (!bytes) return exitFailure;
    const ts440mem::MemoryFileChannels read = ts440mem::channelsOfMemoryFile(*bytes, displayName(memoryFile));
    if (!read.notMemoryFile.empty()) {
        say(read.notMemoryFile);
        return exitFailure;
    }
    for (const std::string& note : read.notes) say(note);
    const std::string text = asTable ? ts440mem::channelTable(read.channels) : ts440mem::csvOf(read.channels);
    if (!writeStandardOutput(text)) {
        say("ts440mem: cannot write the standard output");
        return exitFailure;
    }
    return exitDone;
}

struct Import {
    std::string_view csv;
    std::string_view output;
    bool strict = false;
    std::optional<std::string_view> into;  // the memory file the CSV changes
    bool skipBad = false;
};

// The channels of a memory file, or a message and nothing.
std::optional<ts440mem::MemoryFileChannels> memoryFileChannels(std::string_view name, std::string& bytes) {
    std::optional<std::string> read = contentOf(name);
    if (!read) return std::nullopt;
    bytes = std::move(*read);
    ts440mem::MemoryFileChannels channels = ts440mem::channelsOfMemoryFile(bytes, displayName(name));
    if (!channels.notMemoryFile.empty()) {
        say(channels.notMemoryFile);
        return std::nullopt;
    }
    return channels;
}

// Without --into, the channels a CSV leaves out are emptied by a load: said
// once, after the file is written. Nothing when there are none.
std::optional<std::string> emptiesLine(const std::vector<int>& empty) {
    if (empty.empty()) return std::nullopt;
    return "ts440mem: " + std::to_string(empty.size()) + (empty.size() == 1 ? " channel" : " channels") +
           " left empty, which a load clears in the radio: " + ts440mem::channelRuns(empty) +
           " (--into FILE keeps a memory file's other channels)";
}

int importCsv(memory::FileStore& files, const Import& import) {
    if (import.output != standardStream) {
        // Replacing the input by its own conversion would lose it.
        const auto input = ts440mem::identityOf(import.csv);
        if (input && input == ts440mem::identityOf(import.output)) {
            say("ts440mem: " + std::string(import.output) + ": the output is the input file; nothing written");
            return exitFailure;
        }
        if (const auto refusal = ts440mem::outputRefusal(import.output)) {
            say("ts440mem: " + std::string(import.output) + ": " + *refusal + "; nothing written");
            return exitFailure;
        }
    }
    std::string base;
    if (import.into && !memoryFileChannels(*import.into, base)) {
        say("ts440mem: nothing written");
        return exitFailure;
    }
    const std::optional<std::string> bytes = contentOf(import.csv);
    if (!bytes) return exitFailure;
    const ts440mem::CsvChannels read =
        ts440mem::channelsOfCsv(*bytes, displayName(import.csv), ts440mem::CsvOptions{import.skipBad});
    if (!read.errors.empty()) {
        for (const std::string& error : read.errors) say(error);
        say(read.onlyUnholdableRows ? "ts440mem: nothing written (--skip-bad leaves out the rows the radio cannot hold)"
                                    : "ts440mem: nothing written");
        return exitFailure;
    }
    for (const std::string& line : read.skipped) say(line);
    for (const std::string& warning : read.warnings) say(warning);
    if (import.strict && !read.losses.empty()) {
        say("ts440mem: nothing written: --strict, and " + std::to_string(read.losses.size()) +
            (read.losses.size() == 1 ? " channel holds" : " channels hold") + " what the radio's memory cannot keep");
        return exitFailure;
    }
    const std::vector<int> empty = import.into ? std::vector<int>{} : ts440mem::emptyChannels(read.channels);
    // A file that empties every channel would wipe the radio's memories.
    if (empty.size() == read.channels.size()) {
        say("ts440mem: " + displayName(import.csv) +
            ": not one channel to import, and a memory file of only empty channels would clear the radio's "
            "memories at a load (--into FILE changes only the channels a CSV names); nothing written");
        return exitFailure;
    }
    const std::string content =
        import.into ? ts440mem::memoryFileInto(base, read.channels) : ts440mem::memoryFileOf(read.channels);
    if (import.output == standardStream) {
        if (!writeStandardOutput(content)) {
            say("ts440mem: cannot write the standard output");
            return exitFailure;
        }
    } else if (files.replace(import.output, content) != memory::FileProblem::none) {
        say("ts440mem: " + files.problemDetail(import.output) + "; the file is as it was");
        return exitFailure;
    }
    if (const auto line = emptiesLine(empty)) say(*line);
    return exitDone;
}

int diffFiles(std::string_view oldFile, std::string_view newFile) {
    std::string oldBytes;
    std::string newBytes;
    const auto old = memoryFileChannels(oldFile, oldBytes);
    if (!old) return exitFailure;
    const auto next = memoryFileChannels(newFile, newBytes);
    if (!next) return exitFailure;
    for (const auto* read : {&*old, &*next}) {
        for (const std::string& note : read->notes) say(note);
    }
    if (!writeStandardOutput(ts440mem::channelDiff(*old, *next))) {
        say("ts440mem: cannot write the standard output");
        return exitFailure;
    }
    return exitDone;
}

// The one line that says what was wrong, and where to read more.
int usage(std::string_view problem) {
    say("ts440mem: " + std::string(problem));
    say("Try 'ts440mem --help' for more information.");
    return exitUsage;
}

bool isOption(std::string_view argument) { return argument.size() > 1 && argument.front() == '-'; }

constexpr std::string_view outputOption = "--output";
constexpr std::string_view outputPrefix = "--output=";
constexpr std::string_view shortOutput = "-o";
constexpr std::string_view intoOption = "--into";
constexpr std::string_view intoPrefix = "--into=";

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
    const std::string_view defaultFile = memory::memoryFileName;
    if (command == "export" || command == "list") {
        if (args.size() > 2) return usage("too many arguments for " + std::string(command));
        if (args.size() == 2 && isOption(args[1]))
            return usage("unknown option for " + std::string(command) + ": " + std::string(args[1]));
        return exportCsv(args.size() == 2 ? args[1] : defaultFile, command == "list");
    }
    if (command == "diff") {
        if (args.size() != 3) return usage("diff needs two memory files, OLD and NEW");
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (isOption(args[i])) return usage("unknown option for diff: " + std::string(args[i]));
        }
        return diffFiles(args[1], args[2]);
    }
    if (command == "import") {
        std::optional<std::string_view> csv;
        Import import{{}, defaultFile, false, std::nullopt, false};
        bool operandsOnly = false;
        bool outputGiven = false;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string_view arg = args[i];
            std::optional<std::string_view> output;
            if (operandsOnly || !isOption(arg)) {
                if (csv) return usage("too many arguments for import: " + std::string(arg));
                csv = arg;
                continue;
            }
            if (arg == "--") {
                operandsOnly = true;
            } else if (arg == "--strict") {
                import.strict = true;
            } else if (arg == "--skip-bad") {
                import.skipBad = true;
            } else if (arg == intoOption || arg.starts_with(intoPrefix)) {
                if (arg == intoOption && i + 1 == args.size()) return usage(std::string(arg) + " needs a memory file");
                import.into = arg == intoOption ? args[++i] : arg.substr(intoPrefix.size());
                if (import.into->empty()) return usage(std::string(intoOption) + " needs a memory file");
            } else if (arg == shortOutput || arg == outputOption) {
                if (i + 1 == args.size()) return usage(std::string(arg) + " needs a file name");
                output = args[++i];
            } else if (arg.starts_with(outputPrefix)) {
                output = arg.substr(outputPrefix.size());
            } else if (arg.starts_with(shortOutput)) {
                output = arg.substr(shortOutput.size());
            } else {
                return usage("unknown option for import: " + std::string(arg));
            }
            if (output && output->empty()) return usage(std::string(outputOption) + " needs a file name");
            if (output) import.output = *output;
            outputGiven = outputGiven || output.has_value();
        }
        if (!csv) return usage("import needs a CSV file");
        if (import.into == standardStream && *csv == standardStream) {
            return usage("the CSV and --into cannot both be the standard input");
        }
        // The memory file a CSV changes is the one written, unless -o says otherwise.
        if (import.into && !outputGiven) import.output = *import.into;
        import.csv = *csv;
        const auto files = memory::makeDiskFileStore();
        return importCsv(*files, import);
    }
    return usage("unknown command: " + std::string(command));
}
