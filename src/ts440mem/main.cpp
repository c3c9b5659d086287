// ts440mem: the memory file RXM440.MEM to and from CHIRP's generic CSV.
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

namespace {

constexpr int exitDone = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
using ts440mem::standardStream;

constexpr std::string_view usageText =
    "usage: ts440mem export [FILE]            memory file (default ./RXM440.MEM) to CSV on stdout\n"
    "       ts440mem import CSV [-o FILE] [--strict]\n"
    "                                         CSV (- for stdin) to a memory file (default ./RXM440.MEM,\n"
    "                                         - for stdout); --strict: refuse a CSV holding what the\n"
    "                                         radio's memory cannot keep (names, tones, ...)\n"
    "       ts440mem list [FILE]              the memory file's channels as a table\n"
    "       ts440mem --help | --version\n";

// Messages go to standard error, so that they never mix with a CSV, table or memory file on
// standard output.
void say(std::string_view line) { std::cerr << line << '\n'; }

bool writeStandardOutput(std::string_view bytes) {
    std::cout << bytes;
    // Output may sit in the stream's buffer until the flush; without it a failed write would not
    // yet show in the state tested next.
    std::cout.flush();
    return static_cast<bool>(std::cout);
}

std::string displayName(std::string_view name) { return name == standardStream ? "<stdin>" : std::string(name); }

// The whole input, or a message and nothing.
std::optional<std::string> contentOf(std::string_view name) {
    ts440mem::InputRead read = ts440mem::readInput(name);
    // A member is not moved by a plain return, so the move saves copying the whole input.
    if (read.bytes) return std::move(read.bytes);
    say("ts440mem: " + displayName(name) + ": " + read.problem);
    return std::nullopt;
}

// Serves both export and list, which differ only in the text made from the channels. Notes about
// records do not change the exit status; input that is no memory file ends it before anything is
// printed.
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

// The parsed import command. The names are views, so the text they point to, such as the arguments
// of main, has to outlive it.
struct Import {
    std::string_view csv;
    std::string_view output;
    bool strict = false;
};

// Runs from the cheapest check to the write: names, reading, errors, losses, conversion. The
// output file is changed only by the replace at the end, so every return before that leaves it
// untouched.
int importCsv(memory::FileStore& files, const Import& import) {
    if (import.output != standardStream) {
        // Replacing the input by its own conversion would lose it.
        const auto input = ts440mem::identityOf(import.csv);
        // Two empty identities compare equal, so without the first test a missing input and an
        // output not yet there would pass for the same file. A missing input goes on to contentOf,
        // which reports it.
        if (input && input == ts440mem::identityOf(import.output)) {
            say("ts440mem: " + std::string(import.output) + ": the output is the input file; nothing written");
            return exitFailure;
        }
        if (const auto refusal = ts440mem::outputRefusal(import.output)) {
            say("ts440mem: " + std::string(import.output) + ": " + *refusal + "; nothing written");
            return exitFailure;
        }
    }
    const std::optional<std::string> bytes = contentOf(import.csv);
    if (!bytes) return exitFailure;
    const ts440mem::CsvChannels read = ts440mem::channelsOfCsv(*bytes, displayName(import.csv));
    // One bad row stops the whole import; all errors are printed first, so that they can be mended
    // in one go.
    if (!read.errors.empty()) {
        for (const std::string& error : read.errors) say(error);
        say("ts440mem: nothing written");
        return exitFailure;
    }
    // Losses are named with and without --strict; the option only decides whether they stop the
    // import.
    for (const std::string& loss : read.losses) say(loss);
    if (import.strict && !read.losses.empty()) {
        say("ts440mem: nothing written: --strict, and " + std::to_string(read.losses.size()) +
            (read.losses.size() == 1 ? " channel holds" : " channels hold") + " what the radio's memory cannot keep");
        return exitFailure;
    }
    const std::string content = ts440mem::memoryFileOf(read.channels);
    // "-" has to be handled before the file store, which would otherwise be given it as a file
    // name.
    if (import.output == standardStream) {
        if (writeStandardOutput(content)) return exitDone;
        say("ts440mem: cannot write the standard output");
        return exitFailure;
    }
    const memory::FileProblem problem = files.replace(import.output, content);
    if (problem == memory::FileProblem::none) return exitDone;
    say("ts440mem: " + files.problemDetail(import.output) + "; the file is as it was");
    return exitFailure;
}

// The one line that says what was wrong, and where to read more.
int usage(std::string_view problem) {
    say("ts440mem: " + std::string(problem));
    say("Try 'ts440mem --help' for more information.");
    return exitUsage;
}

// "-" alone is an operand, the standard stream, and so is an empty argument.
bool isOption(std::string_view argument) { return argument.size() > 1 && argument.front() == '-'; }

constexpr std::string_view outputOption = "--output";
constexpr std::string_view outputPrefix = "--output=";
constexpr std::string_view shortOutput = "-o";

}  // namespace

int main(int argc, char** argv) {
    // The program's own name is left out, so args[0] is the command. The views point into argv,
    // which lasts as long as main.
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
    // Used for the input of export and list and for the output of import when no name is given.
    const std::string_view defaultFile = memory::memoryFileName;
    if (command == "export" || command == "list") {
        if (args.size() > 2) return usage("too many arguments for " + std::string(command));
        if (args.size() == 2 && isOption(args[1]))
            return usage("unknown option for " + std::string(command) + ": " + std::string(args[1]));
        // "-" is no option, so export and list also read a memory file from the standard input.
        return exportCsv(args.size() == 2 ? args[1] : defaultFile, command == "list");
    }
    if (command == "import") {
        // Kept apart from `import` so that a CSV not yet given differs from one given as an empty
        // name.
        std::optional<std::string_view> csv;
        Import import{{}, defaultFile, false};
        // Set by "--": every later argument is an operand, so "import -- -x.csv" reads a file
        // whose name starts with a dash.
        bool operandsOnly = false;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string_view arg = args[i];
            // Set only when this argument names an output, so that the three spellings share the
            // checks at the end of the loop.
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
            } else if (arg == shortOutput || arg == outputOption) {
                if (i + 1 == args.size()) return usage(std::string(arg) + " needs a file name");
                // The next argument is taken as the name whatever it looks like: "-o -" selects
                // the standard output, and "-o --strict" names a file "--strict". Moving i on
                // keeps it from being parsed again.
                output = args[++i];
            } else if (arg.starts_with(outputPrefix)) {
                output = arg.substr(outputPrefix.size());
            } else if (arg.starts_with(shortOutput)) {
                // "-oout.mem" gives "out.mem". A bare "-o" was matched above and does not come
                // here with an empty name.
                output = arg.substr(shortOutput.size());
            } else {
                return usage("unknown option for import: " + std::string(arg));
            }
            // Catches "--output=" as well as an empty argument after -o.
            if (output && output->empty()) return usage(std::string(outputOption) + " needs a file name");
            // When the option is repeated, the last name wins.
            if (output) import.output = *output;
        }
        // Tested after the loop, since the CSV may stand before or after the options.
        if (!csv) return usage("import needs a CSV file");
        import.csv = *csv;
        const auto files = memory::makeDiskFileStore();
        return importCsv(*files, import);
    }
    return usage("unknown command: " + std::string(command));
}
