// SPDX-License-Identifier: GPL-3.0-or-later
// The memory file's records: reading files of every shape the reader must
// take, and writing records that always read back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "memory/memory_record.h"
#include "memory/memory_write_line.h"

namespace memory {
namespace {

// Default number of reads in readRecords and the length of the full-size files built below. The
// reader itself is never told it, so a test that wants to see the end of a file must ask for more
// reads than there are records.
constexpr int recordsPerFile = 110;

// Wraps the text by hand, not through memoryRecord, so the read tests don't depend on the writer.
// Nothing is escaped: a quote inside the text would close the field early.
std::string record(std::string_view text) { return "\"" + std::string(text) + "\"\r\n"; }

std::string repeated(std::string_view part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
}

// Up to `count` reads; the texts read before the file ran out.
std::vector<std::string> readRecords(std::string_view file, int count = recordsPerFile) {
    // One cursor serves every read, so each read goes on where the one before it stopped.
    MemoryFileCursor cursor{file};
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        auto text = readMemoryRecord(cursor);
        if (!text) break;
        texts.push_back(*text);
    }
    return texts;
}

// One row of the read table: the bytes of a file, how it is read, and what must come out.
struct FileCase {
    const char* name;
    std::string file;
    // Often one more than the records present, to prove that the end is reported: 101 reads of 100
    // records give 100 texts. With EXTRA and MORE after the 110th record, it is this count that
    // stops the reading.
    int reads;                       // how many reads are asked for
    // May be shorter than the full result; texts beyond it are only counted.
    std::vector<std::string> first;  // the texts expected at the front
    std::size_t texts;               // how many texts are read before the end
};

std::vector<FileCase> fileCases() {
    // Each empty record is two quotes, CR and LF, so 110 of them make 440 bytes. Dropping the last
    // byte leaves a file that ends in a lone CR.
    const std::string empty110 = repeated(record(""), recordsPerFile);
    return {
        {"all empty, 440 bytes", empty110, recordsPerFile, {"", ""}, 110},
        {"comma and CR LF inside quotes",
         record("MR,0\r\n1;") + repeated(record(""), 109),
         recordsPerFile,
         {"MR,0\r\n1;", ""},
         110},
        {"100 records: the 101st is past the end", repeated(record("A"), 100), 101, {"A"}, 100},
        {"lines after the 110th are never read",
         empty110 + record("EXTRA") + record("MORE"),
         recordsPerFile,
         {""},
         110},
        {"blanks before and after the quotes", "   \"MR01;\"   \r\n  \"B\" \r\n", 2, {"MR01;", "B"}, 2},
        {"unquoted text loses its trailing blanks", "ABC  \r\nDEF\r\n", 2, {"ABC", "DEF"}, 2},
        {"no final LF", empty110.substr(0, empty110.size() - 1), recordsPerFile, {""}, 110},
        {"a trailing 0x1A", empty110 + "\x1A", recordsPerFile + 1, {""}, 110},
        {"0x1A ends the file, what follows is never read", record("A") + "\x1A" + record("B"), 2, {"A"}, 1},
        {"0x00 inside quotes is dropped",
         record(std::string("MR\0"
                            "01;",
                            6)),
         1,
         {"MR01;"},
         1},
        {"a comma ends a quoted field", "\"A\",\"B\"\r\n", 2, {"A", "B"}, 2},
        {"a byte after the closing quote begins the next field", "\"A\"B\r\n", 2, {"A", "B"}, 2},
        {"an unquoted field ends at a comma", "A ,B\r\n", 2, {"A", "B"}, 2},
        {"an unclosed quote runs to the end of the file", "\"MR01;\r\n", 2, {"MR01;\r\n"}, 1},
        {"blanks alone are the end of the file", "\"A\"\r\n    ", 2, {"A"}, 1},
        {"an empty file", "", 1, {}, 0},
        {"a blank LF line is an empty field, as a blank CR LF line is", "\"A\"\r\n\n\"B\"", 3, {"A", "", "B"}, 3},
        {"LF-only line ends", repeated("\"MR0 05;\"\n", recordsPerFile), recordsPerFile, {"MR0 05;", "MR0 05;"}, 110},
        {"unquoted LF-only lines", "ABC  \nDEF\n", 2, {"ABC", "DEF"}, 2},
        {"a lone CR ends a line", "\"A\"\r\"B\"\r", 2, {"A", "B"}, 2},
        {"a UTF-8 byte-order mark before the first record is skipped",
         "\xEF\xBB\xBF" + record("MR0 00;") + record("B"),
         2,
         {"MR0 00;", "B"},
         2},
        {"a byte-order mark later on is data",
         record("A") + "\xEF\xBB\xBF" + record("B"),
         2,
         {"A", "\xEF\xBB\xBF\"B\""},
         2},
    };
}

TEST(MemoryRecordRead, FilesOfEveryShape) {
    for (const auto& c : fileCases()) {
        SCOPED_TRACE(c.name);
        const auto texts = readRecords(c.file, c.reads);
        EXPECT_EQ(texts.size(), c.texts);
        // Bounded by both lists, because a wrong count above doesn't stop the test and texts may
        // hold fewer entries than expected.
        for (std::size_t i = 0; i < c.first.size() && i < texts.size(); ++i) {
            EXPECT_EQ(texts[i], c.first[i]) << "text " << i;
        }
    }
}

TEST(MemoryRecordRead, StaysAtTheEndOnceThere) {
    const std::string file = record("A");
    MemoryFileCursor cursor{file};
    ASSERT_EQ(readMemoryRecord(cursor), std::optional<std::string>("A"));
    EXPECT_EQ(readMemoryRecord(cursor), std::nullopt);
    EXPECT_EQ(readMemoryRecord(cursor), std::nullopt);
    // Reads past the end must leave the position at the file's size, here 5 bytes, and not move it
    // further.
    EXPECT_EQ(cursor.next, file.size());
}

TEST(MemoryRecordWrite, EmptyTextIsFourBytes) { EXPECT_EQ(memoryRecord(""), std::string("\"\"\r\n")); }

TEST(MemoryRecordWrite, BytesTheFormatCannotCarryAreLeftOut) {
    // The explicit length keeps the 0x00, which would otherwise end the string. The literal is
    // split so that the digits after \x1A and \0 aren't taken into those escapes. Of the 8 bytes,
    // the quote, 0x1A and 0x00 go, leaving MR01; in the record.
    const std::string text(
        "M\"R\x1A"
        "0\0"
        "1;",
        8);
    EXPECT_EQ(memoryRecord(text), "\"MR01;\"\r\n");
}

TEST(MemoryRecordWrite, EveryTextReadsBackWithoutTheUnwritableBytes) {
    const std::vector<std::string> texts{
        "MR0 050000705500020    ;",
        "",
        "a,b",
        "line\r\nbreak",
        "  blanks  ",
        std::string("\"\x1A\0", 3),
        "\r",
        "\n",
        ",",
        std::string(300, 'x'),
    };
    // All records go into one file, so a text that ends too early or too late also upsets the ones
    // after it.
    std::string file;
    for (const auto& text : texts) file += memoryRecord(text);
    // The extra read must find the end; a stray field after the last record would make the count
    // wrong.
    const auto back = readRecords(file, static_cast<int>(texts.size()) + 1);
    // Must stop the test on a mismatch, since the loop below indexes back by the positions in
    // texts.
    ASSERT_EQ(back.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string expected;
        for (const char byte : texts[i]) {
            // The same three bytes the writer leaves out. The text made only of them is therefore
            // expected back as an empty record, not as a missing one.
            if (byte != '"' && byte != '\x1A' && byte != '\0') expected.push_back(byte);
        }
        EXPECT_EQ(back[i], expected) << "text " << i;
    }
}

struct WriteCase {
    const char* name;
    std::string record;
    std::string line;
};

// The line is MW, then the record from its third character up to the first semicolon or the 24th
// character, with control bytes dropped and a semicolon added if none was there. A CR that got
// through would end the command line early and let the rest go out as another command; without it,
// TX is just part of the body.
TEST(MemoryWriteLine, OnlyTheFirstCommandOfARecordGoesOut) {
    // With six characters appended, the 30-character case must give the same line as this reply
    // alone.
    const std::string reply = "MR0 050000705500020    ;";  // 24 characters
    const std::vector<WriteCase> cases{
        {"one reply: MR becomes MW", reply, "MW0 050000705500020    ;"},
        {"empty record", "", "MW;"},
        {"two characters", "MR", "MW;"},
        {"30 characters: only 3 to 24", reply + "ABCDEF", "MW0 050000705500020    ;"},
        {"a transmit command after a ;", "MR0 05;TX1;0000000000000", "MW0 05;"},
        {"a CR before another command", "MR0 05000070\rTX;", "MW0 05000070TX;"},
        {"control bytes in the body",
         std::string("MR0 05\x00\x07\x1b\x7f"
                     "0000;",
                     15),
         "MW0 050000;"},
        {"a short reply without ;", "MR0 050000705", "MW0 050000705;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(memoryWriteLine(c.record), c.line);
    }
}

}  // namespace
}  // namespace memory
