// SPDX-License-Identifier: GPL-3.0-or-later
// Reading CSV as spreadsheets and CHIRP write it, and writing a row.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ts440mem/csv_text.h"

namespace ts440mem {
namespace {

using Fields = std::vector<std::string>;

// Drops the line numbers so that a table compares with a plain nested list. linesOf keeps the same
// row order, so entry i of both belongs to one row.
std::vector<Fields> fieldsOf(const CsvTable& table) {
    std::vector<Fields> rows;
    for (const CsvRow& row : table.rows) rows.push_back(row.fields);
    return rows;
}

std::vector<int> linesOf(const CsvTable& table) {
    std::vector<int> lines;
    for (const CsvRow& row : table.rows) lines.push_back(row.line);
    return lines;
}

// One accepted input. rows and lines run in parallel: lines[i] is the physical line, counted from
// 1, on which rows[i] starts.
struct Reading {
    const char* what;
    std::string bytes;
    std::vector<Fields> rows;
    std::vector<int> lines;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in Reading's namespace.
// Without it a failing case would be shown as a dump of bytes.
void PrintTo(const Reading& reading, std::ostream* out) { *out << reading.what; }

class CsvReading : public ::testing::TestWithParam<Reading> {};

TEST_P(CsvReading, GivesTheRowsAndTheirLines) {
    const CsvTable table = readCsv(GetParam().bytes);
    // The message is evaluated only on failure, when problem holds a value to dereference.
    ASSERT_FALSE(table.problem) << table.problem->what;
    EXPECT_EQ(fieldsOf(table), GetParam().rows);
    EXPECT_EQ(linesOf(table), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CsvReading,
    ::testing::Values(
        Reading{"CR LF", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        Reading{"LF, no final line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        Reading{"CR alone", "a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        Reading{
            "byte-order mark", "\xEF\xBB\xBFLocation,Mode\r\n5,USB\r\n", {{"Location", "Mode"}, {"5", "USB"}}, {1, 2}},
        Reading{"quoted comma and doubled quote", "\"a,b\",\"say \"\"hi\"\"\",c\n", {{"a,b", "say \"hi\"", "c"}}, {1}},
        Reading{"line break inside quotes counts as a line",
                "\"two\r\nlines\",x\r\nnext,y\r\n",
                {{"two\r\nlines", "x"}, {"next", "y"}},
                {1, 3}},
        Reading{"blank lines are skipped", "a\r\n\r\n\nb\r\n", {{"a"}, {"b"}}, {1, 4}},
        Reading{"empty fields and a trailing comma", ",x,\n", {{"", "x", ""}}, {1}},
        Reading{"blanks kept inside fields", " 14.195 ,USB\n", {{" 14.195 ", "USB"}}, {1}},
        Reading{"a tab and UTF-8 names are text", "\xC3\x85land\tA,x\n", {{"\xC3\x85land\tA", "x"}}, {1}}));

struct Refusal {
    const char* what;
    std::string bytes;
    int line;
    std::string problem;
};
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.what; }

class CsvRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CsvRefusal, NamesTheLineAndWhatIsWrong) {
    const CsvTable table = readCsv(GetParam().bytes);
    // Has to stop the test here, since the next two lines dereference problem.
    ASSERT_TRUE(table.problem);
    EXPECT_EQ(table.problem->line, GetParam().line);
    EXPECT_EQ(table.problem->what, GetParam().problem);
}

// The inputs with a NUL give their length (7 and 13 bytes), because a plain literal would end at
// the NUL. The first offending byte is the one named: 0x01, not the 0x02 after it. A NUL is
// refused inside quotes too.
INSTANTIATE_TEST_SUITE_P(NotCsv, CsvRefusal,
                         ::testing::Values(Refusal{"unclosed quote", "a,b\r\n1,\"open\r\n2,3\r\n", 2,
                                                   "not a CSV file: a quoted field is not closed"},
                                           Refusal{"text after a quote", "a\n\"x\"y,2\n", 2,
                                                   "not a CSV file: text follows a closing quote"},
                                           Refusal{"binary", std::string("a,b\n\x01\x02\x00", 7), 2,
                                                   "not a CSV file: it holds the control byte 0x01"},
                                           Refusal{"NUL in a memory file", std::string("\"MR0 00\"\r\n\"\0\"", 13), 2,
                                                   "not a CSV file: it holds the control byte 0x00"}));

// A comma, a quote or a line break brings quotes; an empty field stays bare. The row ends in CR
// LF, while a line break inside a field is written as it stands.
TEST(CsvLine, QuotesOnlyTheFieldsThatNeedIt) {
    EXPECT_EQ(csvLine({"0", "", "14.195000"}), "0,,14.195000\r\n");
    EXPECT_EQ(csvLine({"a,b", "say \"hi\"", "two\nlines"}), "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n");
}

// Fields that a careless writer or reader would change: a lone quote (written as four), an empty
// field, a CR LF that must not start a second row, and outer blanks.
TEST(CsvLine, ReadsBackAsTheSameFields) {
    const Fields fields{"a,b", "\"", "", "x\r\ny", " blank "};
    EXPECT_EQ(fieldsOf(readCsv(csvLine(fields))), std::vector<Fields>{fields});
}

}  // namespace
}  // namespace ts440mem
