// SPDX-License-Identifier: GPL-3.0-or-later
// Comma-separated text as spreadsheets and CHIRP write it: fields quoted with
// '"' when they hold a comma, a quote or a line break ("" for a quote inside),
// lines ended by CR LF, LF or CR, an optional UTF-8 byte-order mark.
//
// Reading is pure over bytes and keeps the line each row starts on, for
// messages. A file that cannot be CSV (control bytes, an unclosed quote)
// gives one problem with its line instead of rows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ts440mem {

struct CsvRow {
    int line;  // 1-based line where the row starts
    std::vector<std::string> fields;
};

struct CsvProblem {
    int line;
    std::string what;
};

struct CsvTable {
    std::vector<CsvRow> rows;  // blank lines are left out
    std::optional<CsvProblem> problem;
};

CsvTable readCsv(std::string_view bytes);

// One row with CR LF, each field quoted only when it must be.
std::string csvLine(const std::vector<std::string>& fields);

}  // namespace ts440mem
