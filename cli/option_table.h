// SPDX-License-Identifier: GPL-3.0-or-later
// One table of a program's options, and what is made of it: getopt_long's
// table, the scan of the arguments, the usage's synopsis and --help's list.
//
// A row names the option, its value, its help text, where it is allowed and
// what it sets (its apply function); a new option is a new row. Header-only
// and using nothing but the standard library and getopt, so that every
// program may include it: ts440ctl, ts440mem and the simulated radio, which
// stands apart from the rest of the code.
//
// The scan takes only full names ("--opt value" or "--opt=value"; an
// optional value only after "="), one-letter spellings alone ("-h", "-o FILE",
// "-oFILE"), and "--" as the end of the options. It stops at the first
// problem and says which (a Problem), for the program to word. Not
// thread-safe: getopt keeps its state in globals, and every scan starts
// afresh.
#pragma once

#include <getopt.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum class Value { none, required, optional };

// Where an option is allowed: bits a program gives its modes (the screens,
// --check, ...); a program with one mode leaves the default.
using Modes = unsigned;
inline constexpr Modes everywhere = ~0u;

// What a row says about its option, apart from what it sets.
struct Entry {
    std::string_view name;  // without the leading "--"
    Value value = Value::none;
    std::string_view placeholder;  // the value as the synopsis shows it: "DEVICE", "full|cts|none"
    std::string_view help;         // --help's text; '\n' starts a new line
    Modes modes = everywhere;
    char letter = 0;  // a one-letter spelling ("-o"), 0: none
    // --help and --version: the synopsis gives them a line of their own,
    // and they are allowed with anything.
    bool standalone = false;
    // What the value must be, after the option's name, when it is missing.
    std::string_view needs = "needs a value";
};

// A row: the option and what it sets. apply gets the value (nullopt: none
// given) and returns "" when it took it, else the message that says why not.
template <class Target>
struct Option {
    Entry entry;
    std::string (*apply)(Target&, const Entry&, std::optional<std::string_view> value);
};

// The option as the synopsis and --help show it: "--com1 DEVICE",
// "--rigctld[=[ADDR:]PORT]", "-o FILE", "--simulate".
inline std::string spelling(const Entry& entry, bool letterFirst = false) {
    std::string text =
        letterFirst && entry.letter != 0 ? std::string{'-', entry.letter} : "--" + std::string(entry.name);
    if (entry.value == Value::required) text += " " + std::string(entry.placeholder);
    if (entry.value == Value::optional) text += "[=" + std::string(entry.placeholder) + "]";
    return text;
}

template <class Target>
std::vector<Entry> entriesOf(std::span<const Option<Target>> table) {
    std::vector<Entry> entries;
    for (const Option<Target>& row : table) entries.push_back(row.entry);
    return entries;
}

// One line of the synopsis: the program with a mode's leading words (a mode's
// option, a command), one choice of options, then each option allowed in the
// mode, in the table's order.
struct Mode {
    std::string_view lead;  // "--check", "import CSV"; "" for the plain program
    Modes bit = everywhere;
    std::vector<std::string_view> oneOf{};  // options of which one goes ("com1", "com2")
    bool oneRequired = false;               // "(a | b)" rather than "[a | b]"
};

// The words of a mode's synopsis line, the program's name first.
inline std::vector<std::string> synopsisWords(std::string_view program, std::span<const Entry> entries,
                                              const Mode& mode) {
    std::vector<std::string> words{std::string(program)};
    const auto isChoice = [&](std::string_view name) {
        for (const std::string_view choice : mode.oneOf)
            if (choice == name) return true;
        return false;
    };
    for (std::size_t start = 0; start < mode.lead.size();) {
        const std::size_t end = std::min(mode.lead.find(' ', start), mode.lead.size());
        words.emplace_back(mode.lead.substr(start, end - start));
        start = end + 1;
    }
    if (!mode.oneOf.empty()) {
        std::string group(1, mode.oneRequired ? '(' : '[');
        for (const std::string_view choice : mode.oneOf) {
            for (const Entry& entry : entries) {
                if (entry.name != choice) continue;
                if (group.size() > 1) group += " | ";
                group += spelling(entry, true);
            }
        }
        group += mode.oneRequired ? ')' : ']';
        words.push_back(group);
    }
    for (const Entry& entry : entries) {
        if (entry.standalone || (entry.modes & mode.bit) == 0 || isChoice(entry.name)) continue;
        if (mode.lead.substr(0, mode.lead.find(' ')) == "--" + std::string(entry.name)) continue;
        words.push_back("[" + spelling(entry, true) + "]");
    }
    return words;
}

// The standalone options' line: "PROGRAM --help | --version".
inline std::vector<std::string> standaloneWords(std::string_view program, std::span<const Entry> entries) {
    std::vector<std::string> words{std::string(program)};
    for (const Entry& entry : entries) {
        if (!entry.standalone) continue;
        if (words.size() > 1) words.emplace_back("|");
        words.push_back(spelling(entry));
    }
    return words;
}

// The synopsis's lines as words: a line a mode, the standalone line last.
inline std::vector<std::vector<std::string>> synopsisLines(std::string_view program, std::span<const Entry> entries,
                                                           std::span<const Mode> modes) {
    std::vector<std::vector<std::string>> lines;
    for (const Mode& mode : modes) lines.push_back(synopsisWords(program, entries, mode));
    if (standaloneWords(program, entries).size() > 1) lines.push_back(standaloneWords(program, entries));
    return lines;
}

// "usage: " and the synopsis, a line a mode and the standalone line last,
// each wrapped before `width` columns under its first option.
inline std::string synopsisText(std::string_view program, std::span<const Entry> entries, std::span<const Mode> modes,
                                std::size_t width = 80) {
    std::string text;
    const std::string first = "usage: ";
    for (const std::vector<std::string>& words : synopsisLines(program, entries, modes)) {
        std::string line = (text.empty() ? first : std::string(first.size(), ' ')) + words.front();
        const std::size_t indent = first.size() + words.front().size() + 1;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (line.size() + 1 + words[i].size() > width && line.size() > indent) {
                text += line + "\n";
                line = std::string(indent - 1, ' ');
            }
            line += " " + words[i];
        }
        text += line + "\n";
    }
    return text;
}

// --help's list: each option's spelling, its help from `column` on (on the
// next line when the spelling reaches that far), continued lines under it.
inline std::string optionsText(std::span<const Entry> entries, std::size_t column) {
    std::string text;
    for (const Entry& entry : entries) {
        std::string line = "  " + spelling(entry);
        if (entry.letter != 0 && !entry.standalone) line = "  " + spelling(entry, true) + ", " + spelling(entry);
        if (line.size() + 1 > column) {
            text += line + "\n";
            line.clear();
        }
        for (std::size_t start = 0; start <= entry.help.size();) {
            const std::size_t end = std::min(entry.help.find('\n', start), entry.help.size());
            line.resize(column, ' ');
            text += line + std::string(entry.help.substr(start, end - start)) + "\n";
            line.clear();
            start = end + 1;
        }
    }
    return text;
}

// What stopped a scan.
struct Problem {
    enum Kind { none, unknownOption, unexpectedArgument, missingValue, badValue };
    Kind kind = none;
    std::string argument{};           // the argument as given
    const Entry* option = nullptr;    // missingValue, badValue: the option
    std::string message{};            // badValue: what apply said
    const Entry* previous = nullptr;  // unexpectedArgument: the option before it, if any
    bool previousHadValue = false;    // and whether that one came with a value
};

struct Scan {
    Problem problem;
    std::vector<const Entry*> given;  // the options taken, in order (repeats too)
    std::vector<std::string> operands;
};

// Scans `arguments` (the program's name not included) into `target`. With
// `operands`, words that are not options are collected; without, the first
// one is an unexpectedArgument.
template <class Target>
Scan scan(std::span<const Option<Target>> table, const std::vector<std::string_view>& arguments, Target& target,
          bool operands = false) {
    // getopt_long's view of the table: a row's key is firstKey plus its
    // index, clear of the characters getopt returns itself (1, ':' and '?').
    constexpr int firstKey = 256;
    std::vector<option> longOptions;
    // "-": operands come back in order as 1; ":": a missing value comes back
    // as ':' instead of a message on stderr.
    std::string shortOptions = "-:";
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Entry& entry = table[i].entry;
        const int has = entry.value == Value::none       ? no_argument
                        : entry.value == Value::required ? required_argument
                                                         : optional_argument;
        longOptions.push_back({entry.name.data(), has, nullptr, firstKey + static_cast<int>(i)});
        if (entry.letter != 0) shortOptions += std::string(1, entry.letter) + (has == required_argument ? ":" : "");
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    const auto rowOf = [&](int key) -> const Option<Target>* {
        if (key >= firstKey && key < firstKey + static_cast<int>(table.size()))
            return &table[static_cast<std::size_t>(key - firstKey)];
        for (const Option<Target>& row : table)
            if (row.entry.letter != 0 && row.entry.letter == key) return &row;
        return nullptr;
    };
    // getopt_long takes any unambiguous abbreviation, and letters grouped;
    // only the full spelling is taken, so a later option cannot change what
    // a short one means.
    const auto spelledInFull = [&](std::string_view argument, const Option<Target>* row) {
        if (row == nullptr) return false;
        if (row->entry.letter != 0 && argument.size() >= 2 && argument[0] == '-' && argument[1] == row->entry.letter) {
            return argument.size() == 2 || row->entry.value == Value::required;
        }
        const std::string_view given = argument.substr(0, argument.find('='));
        return given.starts_with("--") && given.substr(2) == row->entry.name;
    };

    // getopt_long wants a mutable, NUL-terminated argv with a program's name first.
    std::vector<std::string> texts{"program"};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(texts.size());

    Scan result;
    Problem& problem = result.problem;
    const Entry* previous = nullptr;
    bool previousHadValue = false;
    optind = 0;  // a fresh scan: getopt keeps its place in globals between calls
    opterr = 0;
    while (problem.kind == Problem::none) {
        const int element = optind == 0 ? 1 : optind;
        const int key = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (key == -1) break;
        const std::string_view argument = argv[static_cast<std::size_t>(element)];
        const Option<Target>* row = key == ':' ? rowOf(optopt) : rowOf(key);
        if (key == ':' && spelledInFull(argument, row)) {
            problem = {Problem::missingValue, std::string(argument), &row->entry};
        } else if (key == 1 && operands) {
            result.operands.emplace_back(argument);
        } else if (key == 1) {
            problem = {Problem::unexpectedArgument, std::string(argument), nullptr, {}, previous, previousHadValue};
        } else if (key == ':' || key == '?' || !spelledInFull(argument, row)) {
            problem = {Problem::unknownOption, std::string(argument)};
        } else {
            const std::optional<std::string_view> value =
                optarg == nullptr ? std::nullopt : std::optional<std::string_view>(optarg);
            if (std::string said = row->apply(target, row->entry, value); !said.empty()) {
                problem = {Problem::badValue, std::string(argument), &row->entry, std::move(said)};
            }
            result.given.push_back(&row->entry);
        }
        previous = key == 1 ? nullptr : row == nullptr ? nullptr : &row->entry;
        previousHadValue = optarg != nullptr;
    }
    // After "--": operands only.
    for (int i = optind; problem.kind == Problem::none && i < argc; ++i) {
        if (!operands) {
            problem = {Problem::unexpectedArgument, texts[static_cast<std::size_t>(i)]};
            break;
        }
        result.operands.push_back(texts[static_cast<std::size_t>(i)]);
    }
    optind = 0;
    return result;
}

// Whether the scan took the option.
inline bool given(const Scan& scan, std::string_view name) {
    for (const Entry* entry : scan.given)
        if (entry->name == name) return true;
    return false;
}

}  // namespace cli
