// SPDX-License-Identifier: GPL-3.0-or-later
// ts440mem: the memory file RXM440.MEM to and from CHIRP's generic CSV, and
// what loading one memory file over another would change.
// Exit status 0: done (also with fields the radio cannot keep, named on
// stderr); 1: bad input, a file problem, or such fields under --strict, and
// nothing written; 2: the command line was not understood.
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"
#include "memory/file_store.h"
#include "memory/memory_file.h"
#include "ts440mem/conversion.h"
#include "ts440mem/input_file.h"
#include "ts440mem/shown_text.h"

namespace {

// Turns a command line into one of four actions on memory files and CSV. main scans the arguments
// against one option table, checks that each given option belongs to the command, and hands over
// to exportCsv (export and list), importCsv or diffFiles, whose result is the exit status. Results
// go to the standard output or a file and messages to the standard error, so a piped result stays
// free of them. importCsv makes its checks before its one write, so a refused import leaves the
// output untouched.
constexpr int exitDone = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
using ts440mem::standardStream;

// Every line names files and echoes values: nothing in it may drive the terminal.
void say(std::string_view line) { std::cerr << ts440mem::safeShown(line) << '\n'; }

bool writeStandardOutput(std::string_view bytes) {
    std::cout << bytes;
    // Flushed here because a full disk or a closed pipe may show only when the buffer is written;
    // without it the state tested next could still be good.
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
    // Notes do not change the exit status: the channels that could be read are still written.
    for (const std::string& note : read.notes) say(note);
    const std::string text = asTable ? ts440mem::channelTable(read.channels) : ts440mem::csvOf(read.channels);
    if (!writeStandardOutput(text)) {
        say("ts440mem: cannot write the standard output");
        return exitFailure;
    }
    return exitDone;
}

// The names are views, so the strings behind them (the arguments, the Given in main, the default
// name) must outlive the import.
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
    // For channels 7, 8, 9 and 12 the line counts 4 channels and names them as "07-09, 12".
    return "ts440mem: " + std::to_string(empty.size()) + (empty.size() == 1 ? " channel" : " channels") +
           " left empty, which a load clears in the radio: " + ts440mem::channelRuns(empty) +
           " (--into FILE keeps a memory file's other channels)";
}

// The order matters: the output is judged before any content is read, then comes the base, then
// the CSV, and the write is last. Base and CSV are whole in memory by then, so the output may be
// the --into file itself.
int importCsv(memory::FileStore& files, const Import& import) {
    if (import.output != standardStream) {
        // Replacing the input by its own conversion would lose it.
        const auto input = ts440mem::identityOf(import.csv);
        // Compared by device and inode, so another path, a link, or a CSV redirected into the
        // standard input is caught too. An output that does not exist yet has no identity and
        // matches nothing.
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
    // Only whether the base is a memory file counts here; its parsed channels are dropped, and
    // memoryFileInto works from the bytes.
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
    // Comes after the warnings, so the user sees what would be lost before the refusal. A channel
    // has one line in losses, so the size is the number of channels; rows left out by --skip-bad
    // are named in skipped and do not count.
    if (import.strict && !read.losses.empty()) {
        say("ts440mem: nothing written: --strict, and " + std::to_string(read.losses.size()) +
            (read.losses.size() == 1 ? " channel holds" : " channels hold") + " what the radio's memory cannot keep");
        return exitFailure;
    }
    // With --into, channels missing from the CSV keep their records, so none counts as emptied:
    // the list stays empty, which turns off both the refusal below and the closing line.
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
    // Notes are said only once both files are accepted. The list holds pointers, because a braced
    // list of the objects would copy them.
    for (const auto* read : {&*old, &*next}) {
        for (const std::string& note : read->notes) say(note);
    }
    if (!writeStandardOutput(ts440mem::channelDiff(*old, *next))) {
        say("ts440mem: cannot write the standard output");
        return exitFailure;
    }
    // Differences are a result, not a failure: the status is 0 whether or not channels change.
    return exitDone;
}

// The one line that says what was wrong, and where to read more.
int usage(std::string_view problem) {
    say("ts440mem: " + std::string(problem));
    say("Try 'ts440mem --help' for more information.");
    return exitUsage;
}

// What the options set; which command they came with is checked after.
struct Given {
    bool help = false;
    bool version = false;
    bool strict = false;
    bool skipBad = false;
    std::optional<std::string> output;
    std::optional<std::string> into;
};

// One bit for each command, so that an option can belong to several and a single & tells whether
// it fits. 0 is left to mean an unknown command.
constexpr cli::Modes exporting = 1;
constexpr cli::Modes importing = 2;
constexpr cli::Modes listing = 4;
constexpr cli::Modes diffing = 8;

// A required file name: "" is refused like a missing one.
template <std::optional<std::string> Given::*field>
std::string file(Given& given, const cli::Entry& entry, std::optional<std::string_view> value) {
    // A missing value becomes an empty string and so meets the same refusal. The returned text is
    // the problem, such as "--output needs a file name", and is empty when the value is good.
    given.*field = std::string(value.value_or(""));
    return (given.*field)->empty() ? "--" + std::string(entry.name) + " " + std::string(entry.needs) : "";
}

template <bool Given::*field>
std::string flag(Given& given, const cli::Entry&, std::optional<std::string_view>) {
    given.*field = true;
    return {};
}

// The options, one row each, in the order --help gives them.
const cli::Option<Given> optionTable[] = {
    {{"output", cli::Value::required, "FILE", "the memory file import writes (default ./RXM440.MEM,\n- for stdout)",
      importing, 'o', false, "needs a file name"},
     file<&Given::output>},
    {{"into", cli::Value::required, "FILE",
      "change only the CSV's channels of this memory file (and\nwrite it, unless -o)", importing, 0, false,
      "needs a memory file"},
     file<&Given::into>},
    {{"skip-bad", cli::Value::none, "", "leave out the rows the radio cannot hold", importing}, flag<&Given::skipBad>},
    {{"strict", cli::Value::none, "",
      "refuse a CSV holding what the radio's memory cannot\nkeep (names, tones, ...) and write nothing", importing},
     flag<&Given::strict>},
    {{"help", cli::Value::none, "", "show this text", cli::everywhere, 'h', true}, flag<&Given::help>},
    {{"version", cli::Value::none, "", "show the version", cli::everywhere, 0, true}, flag<&Given::version>},
};

// The commands: a synopsis line each.
const cli::Mode commandTable[] = {
    {"export [FILE]", exporting},
    {"import CSV", importing},
    {"list [FILE]", listing},
    {"diff OLD NEW", diffing},
};

// The scan in main and the help text both read this span, so a row added to the table reaches
// both.
const std::span<const cli::Option<Given>> options(optionTable);

// The command descriptions are written by hand: a new command needs a line here, a row in
// commandTable, a bit of its own and a branch in main.
std::string usageText() {
    const std::vector<cli::Entry> entries = cli::entriesOf(options);
    return cli::synopsisText("ts440mem", entries, commandTable) +
           "\n"
           "  export  the memory file (default ./RXM440.MEM) as CSV on stdout\n"
           "  import  CSV (- for stdin) to a memory file\n"
           "  list    the memory file's channels as a table\n"
           "  diff    what loading the memory file NEW changes in a radio holding OLD,\n"
           "          channel by channel\n"
           "\n" +
           cli::optionsText(entries, 20);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return usage("no command given");
    Given given;
    const cli::Scan scan = cli::scan(options, args, given, true);
    const cli::Problem& problem = scan.problem;
    const std::string_view command = scan.operands.empty() ? std::string_view() : scan.operands.front();
    const std::string context = command.empty() ? "" : " for " + std::string(command);
    // A problem the scan reports wins over --help and --version, and those win over a missing or
    // unknown command.
    switch (problem.kind) {
    case cli::Problem::none: break;
    case cli::Problem::unknownOption: return usage("unknown option" + context + ": " + problem.argument);
    case cli::Problem::missingValue: {
        // The option is named in the form it was typed: "-o" gives "-o needs a file name",
        // "--output" gives the long name.
        const bool long_ = problem.argument.starts_with("--");
        return usage((long_ ? "--" + std::string(problem.option->name) : "-" + std::string(1, problem.option->letter)) +
                     " " + std::string(problem.option->needs));
    }
    case cli::Problem::badValue: return usage(problem.message);
    case cli::Problem::unexpectedArgument: return usage("unexpected argument: " + problem.argument);
    }
    if (given.help) {
        std::cout << usageText();
        return exitDone;
    }
    if (given.version) {
        std::cout << "ts440mem " << TS440_VERSION << '\n';
        return exitDone;
    }
    if (command.empty()) return usage("no command given");
    const cli::Modes mode = command == "export"   ? exporting
                            : command == "import" ? importing
                            : command == "list"   ? listing
                            : command == "diff"   ? diffing
                                                  : 0;
    if (mode == 0) return usage("unknown command: " + std::string(command));
    // Options can be matched to the command only once it is known. For export with --strict,
    // importing (2) & exporting (1) is 0, so the option is refused by name.
    for (const cli::Entry* option : scan.given) {
        if ((option->modes & mode) == 0) return usage("unknown option" + context + ": --" + std::string(option->name));
    }
    // The first operand is the command itself. It was found not empty above, so there is one to
    // step over.
    const std::vector<std::string_view> operands(std::next(scan.operands.begin()), scan.operands.end());
    const std::string_view defaultFile = memory::memoryFileName;
    if (mode == diffing) {
        if (operands.size() != 2) return usage("diff needs two memory files, OLD and NEW");
        return diffFiles(operands[0], operands[1]);
    }
    if (mode != importing) {
        if (operands.size() > 1) return usage("too many arguments for " + std::string(command));
        return exportCsv(operands.empty() ? defaultFile : operands.front(), mode == listing);
    }
    if (operands.empty()) return usage("import needs a CSV file");
    if (operands.size() > 1) return usage("too many arguments for import: " + std::string(operands[1]));
    // One stream can be read to its end only once. Without --into the optional is empty and equals
    // no name.
    if (given.into == standardStream && operands.front() == standardStream) {
        return usage("the CSV and --into cannot both be the standard input");
    }
    Import import{operands.front(), defaultFile, given.strict, std::nullopt, given.skipBad};
    // The view stays good because `given` lives until main returns. With "--into -" and no -o, the
    // output below becomes "-" too, so the memory file passes from the standard input to the
    // standard output.
    if (given.into) import.into = *given.into;
    // The memory file a CSV changes is the one written, unless -o says otherwise.
    if (given.output) {
        import.output = *given.output;
    } else if (given.into) {
        import.output = *given.into;
    }
    const auto files = memory::makeDiskFileStore();
    return importCsv(*files, import);
}
