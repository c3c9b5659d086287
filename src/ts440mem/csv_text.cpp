// SPDX-License-Identifier: GPL-3.0-or-later
#include "ts440mem/csv_text.h"

#include <cstdio>

namespace ts440mem {
namespace {

// Turns CSV bytes into rows of fields, and a list of fields back into one line. Reading drops a
// leading byte-order mark, looks through all the bytes for control bytes, and only then lets
// Reader walk them once with a position and a line counter that its methods share. readField stops
// at a comma, a line break or the end, and table tells from that whether the row goes on.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr char quote = '"';
constexpr char comma = ',';
constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char tab = '\t';
constexpr std::string_view lineEnd = "\r\n";

bool isLineBreak(char c) { return c == carriageReturn || c == lineFeed; }

// Text files hold no control bytes but tab and the line ends.
std::optional<CsvProblem> controlByte(std::string_view bytes) {
    int line = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Taken as unsigned so that UTF-8 bytes of 0x80 and above stay out of the test for values
        // below 0x20, whatever the sign of char.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == lineFeed || (c == carriageReturn && (i + 1 == bytes.size() || bytes[i + 1] != lineFeed))) ++line;
        if ((c < 0x20 && c != tab && !isLineBreak(static_cast<char>(c))) || c == 0x7F) {
            char what[64];
            std::snprintf(what, sizeof what, "not a CSV file: it holds the control byte 0x%02X", c);
            return CsvProblem{line, what};
        }
    }
    return std::nullopt;
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    CsvTable table() {
        CsvTable result;
        while (!atEnd()) {
            CsvRow row{line_, {}};
            bool more = true;
            while (more) {
                std::optional<std::string> field = readField(result);
                // readField has already put the problem into result. Rows finished before it stay
                // there; the one in progress is dropped.
                if (!field) return result;
                row.fields.push_back(std::move(*field));
                // A comma promises one more field even at the end of the bytes, so "a," gives two
                // fields, the second empty.
                more = !atEnd() && current() == comma;
                if (more) ++next_;
            }
            endLine();
            // An empty line reads as one empty field. A line holding only a comma has two and is
            // kept as a row.
            const bool blank = row.fields.size() == 1 && row.fields.front().empty();
            if (!blank) result.rows.push_back(std::move(row));
        }
        return result;
    }

private:
    bool atEnd() const { return next_ >= bytes_.size(); }
    char current() const { return bytes_[next_]; }

    // Consumes one line end (CR LF, LF or CR) if one is next.
    void endLine() {
        if (atEnd()) return;
        if (current() == carriageReturn) {
            ++next_;
            if (!atEnd() && current() == lineFeed) ++next_;
        } else if (current() == lineFeed) {
            ++next_;
        }
        ++line_;
    }

    std::optional<std::string> readField(CsvTable& result) {
        std::string text;
        if (atEnd() || current() != quote) {
            while (!atEnd() && current() != comma && !isLineBreak(current())) text.push_back(bytes_[next_++]);
            return text;
        }
        const int opened = line_;
        ++next_;
        for (;;) {
            if (atEnd()) {
                result.problem = CsvProblem{opened, "not a CSV file: a quoted field is not closed"};
                return std::nullopt;
            }
            if (current() == quote) {
                ++next_;
                // A second quote right after the first stands for a quote inside the field and is
                // appended below; anything else, or the end, closes the field.
                if (atEnd() || current() != quote) break;
            }
            if (isLineBreak(current())) {
                // A line break inside quotes is part of the field, but still a new line.
                const bool pair =
                    current() == carriageReturn && next_ + 1 < bytes_.size() && bytes_[next_ + 1] == lineFeed;
                // The CR of a CR LF is not counted, because its LF comes round next and counts.
                if (!pair) ++line_;
            }
            text.push_back(bytes_[next_++]);
        }
        if (!atEnd() && current() != comma && !isLineBreak(current())) {
            result.problem = CsvProblem{line_, "not a CSV file: text follows a closing quote"};
            return std::nullopt;
        }
        return text;
    }

    std::string_view bytes_;
    std::size_t next_ = 0;
    int line_ = 1;
};

}  // namespace

CsvTable readCsv(std::string_view bytes) {
    // Dropped first, or the mark would become part of the first field and hide a quote that opens
    // it.
    if (bytes.substr(0, byteOrderMark.size()) == byteOrderMark) bytes.remove_prefix(byteOrderMark.size());
    if (auto problem = controlByte(bytes)) return CsvTable{{}, std::move(problem)};
    return Reader(bytes).table();
}

std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += comma;
        const std::string& field = fields[i];
        if (field.find_first_of("\",\r\n") == std::string::npos) {
            line += field;
            continue;
        }
        line += quote;
        for (const char c : field) {
            if (c == quote) line += quote;
            line += c;
        }
        line += quote;
    }
    line += lineEnd;
    return line;
}

}  // namespace ts440mem
