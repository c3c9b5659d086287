// SPDX-License-Identifier: GPL-3.0-or-later
// A manual page's SYNOPSIS and OPTIONS as text, for tests that hold them
// against a program's option table. Reads the roff the pages are written in
// (.B, .I and the alternating .BR, .RB, ... macros, \- and \c, \f fonts),
// not roff at large: a construct it does not know comes out as written,
// and the comparison with the table then fails and shows it.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace support {

namespace man_page_detail {

// The escapes the pages use inside text, made plain.
inline std::string plain(std::string_view roff) {
    std::string text;
    for (std::size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] != '\\' || i + 1 == roff.size()) {
            text += roff[i];
        } else if (roff[i + 1] == 'f' && i + 2 < roff.size()) {
            i += 2;  // a font change: \fB, \fI, \fR, \fP
        } else if (roff[i + 1] == 'c') {
            ++i;  // joins with the next line: handled by the caller
        } else {
            text += roff[i + 1];  // \- and "\ "
            ++i;
        }
    }
    return text;
}

// A macro's arguments: separated by blanks, a quoted one may hold them.
inline std::vector<std::string> arguments(std::string_view rest) {
    std::vector<std::string> found;
    std::size_t i = 0;
    while (i < rest.size()) {
        if (rest[i] == ' ') {
            ++i;
        } else if (rest[i] == '"') {
            const std::size_t end = rest.find('"', i + 1);
            found.emplace_back(rest.substr(i + 1, end == std::string_view::npos ? end : end - i - 1));
            i = end == std::string_view::npos ? rest.size() : end + 1;
        } else {
            const std::size_t end = std::min(rest.find(' ', i), rest.size());
            found.emplace_back(rest.substr(i, end - i));
            i = end;
        }
    }
    return found;
}

// One input line as text; `joins`: it ended with \c.
inline std::string rendered(std::string_view line, bool& joins) {
    joins = line.ends_with("\\c");
    if (joins) line.remove_suffix(2);
    if (!line.starts_with('.')) return plain(line);
    const std::size_t space = std::min(line.find(' '), line.size());
    const std::string_view macro = line.substr(1, space - 1);
    const std::vector<std::string> args = arguments(line.substr(space));
    std::string text;
    for (const std::string& arg : args) {
        // .B and .I set their words apart; the alternating macros run theirs together.
        if (!text.empty() && macro.size() == 1) text += ' ';
        text += plain(arg);
    }
    return text;
}

}  // namespace man_page_detail

inline std::string manPageText(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The lines of the section named (".SH NAME" up to the next .SH).
inline std::vector<std::string> manSection(const std::string& page, std::string_view name) {
    std::vector<std::string> lines;
    bool inside = false;
    std::size_t start = 0;
    while (start < page.size()) {
        const std::size_t end = std::min(page.find('\n', start), page.size());
        const std::string line = page.substr(start, end - start);
        start = end + 1;
        if (line.starts_with(".SH ")) {
            inside = line.substr(4) == name;
            continue;
        }
        if (inside) lines.push_back(line);
    }
    return lines;
}

// Joins rendered lines into one text: a blank between them unless one ended with \c.
inline std::string joined(const std::vector<std::string>& roff, std::size_t from, std::size_t to) {
    std::string text;
    bool joins = true;
    for (std::size_t i = from; i < to; ++i) {
        bool next = false;
        const std::string part = man_page_detail::rendered(roff[i], next);
        if (!joins && !text.empty()) text += ' ';
        text += part;
        joins = next;
    }
    return text;
}

// The SYNOPSIS, one text a line of it (its lines end at .br).
inline std::vector<std::string> manSynopsis(const std::string& page) {
    const std::vector<std::string> roff = manSection(page, "SYNOPSIS");
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= roff.size(); ++i) {
        if (i == roff.size() || roff[i] == ".br") {
            lines.push_back(joined(roff, from, i));
            from = i + 1;
        }
    }
    return lines;
}

// The tags of the section's .TP paragraphs (the line after .TP, with the
// lines \c joins to it), as text.
inline std::vector<std::string> manTags(const std::string& page, std::string_view section) {
    const std::vector<std::string> roff = manSection(page, section);
    std::vector<std::string> tags;
    for (std::size_t i = 0; i + 1 < roff.size(); ++i) {
        if (roff[i] != ".TP") continue;
        std::size_t end = i + 1;
        while (end < roff.size() && roff[end].ends_with("\\c")) ++end;
        tags.push_back(joined(roff, i + 1, std::min(end + 1, roff.size())));
    }
    return tags;
}

// Tags that name several options ("--silent, --cut N"), one option each.
inline std::vector<std::string> eachOption(const std::vector<std::string>& tags) {
    std::vector<std::string> options;
    for (const std::string& tag : tags) {
        for (std::size_t start = 0; start <= tag.size();) {
            const std::size_t end = std::min(tag.find(", ", start), tag.size());
            options.push_back(tag.substr(start, end - start));
            start = end + 2;
        }
    }
    return options;
}

// Lines of words as text, a blank between words: a synopsis as the page reads.
inline std::vector<std::string> spaced(const std::vector<std::vector<std::string>>& lines) {
    std::vector<std::string> texts;
    for (const std::vector<std::string>& words : lines) {
        std::string line;
        for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
        texts.push_back(line);
    }
    return texts;
}

}  // namespace support
