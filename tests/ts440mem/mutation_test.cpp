// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged and odd inputs, made by mutating good ones with a fixed seed: no
// input upsets either reader, whatever an import accepts survives the memory
// file and an export unchanged, and whatever an export takes from a memory
// file imports back as the same channels.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "memory/memory_record.h"
#include "ts440mem/conversion.h"

namespace ts440mem {
namespace {

constexpr int mutantsPerSeed = 3000;
// Bytes that matter to the readers, and a few that do not.
constexpr std::string_view telling = ",\"\r\n .-+0123456789MRSsplitUSBFMx\x1A\xEF\xBB\xBF";

std::string dataFile(const char* name) {
    std::ifstream file(std::string(TS440MEM_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string mutant(std::string bytes, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i) {
        const std::size_t at = bytes.empty() ? 0 : random() % bytes.size();
        const char byte = telling[random() % telling.size()];
        switch (random() % 4) {
        case 0:
            if (!bytes.empty()) bytes[at] = byte;
            break;
        case 1: bytes.insert(at, 1, byte); break;
        case 2:
            if (!bytes.empty()) bytes.erase(at, 1 + random() % 8);
            break;
        default: bytes.resize(at); break;
        }
    }
    return bytes;
}

std::vector<std::string> recordsOf(std::string_view file) {
    std::vector<std::string> records;
    memory::MemoryFileCursor cursor{file};
    for (int n = 0; n < 110; ++n) records.push_back(memory::readMemoryRecord(cursor).value_or("(none)"));
    return records;
}

void expectCsvSurvives(const std::string& csv) {
    const CsvChannels imported = channelsOfCsv(csv, "m.csv");
    if (!imported.errors.empty()) return;
    const MemoryFileChannels exported = channelsOfMemoryFile(memoryFileOf(imported.channels), "m.MEM");
    EXPECT_TRUE(exported.notes.empty()) << csv;
    EXPECT_EQ(exported.channels, imported.channels) << csv;
    const CsvChannels again = channelsOfCsv(csvOf(exported.channels), "again.csv");
    EXPECT_TRUE(again.errors.empty()) << csv;
    EXPECT_EQ(again.channels, imported.channels) << csv;
}

void expectExportImports(const std::string& file) {
    const MemoryFileChannels exported = channelsOfMemoryFile(file, "m.MEM");
    // Not one channel record: refused whole, nothing to carry.
    if (!exported.notMemoryFile.empty()) return;
    const CsvChannels back = channelsOfCsv(csvOf(exported.channels), "back.csv");
    EXPECT_TRUE(back.errors.empty());
    EXPECT_EQ(back.channels, exported.channels);
    // With nothing left out, an import writes the very records read (the
    // file's framing may differ: blanks after a quote, a missing last LF).
    if (exported.notes.empty()) {
        EXPECT_TRUE(recordsOf(memoryFileOf(exported.channels)) == recordsOf(file));
    }
}

TEST(Mutants, OfACsvFile) {
    const std::string csv =
        "Location,Name,Frequency,Duplex,Offset,Mode,Skip\r\n"
        "0,\"a,b\",3.75,,,LSB,\r\n96,,29.62,-,0.1,FM,S\r\n90,,14.195,split,14.225,USB,\r\n9,x,14.08,,,RTTY,P\r\n";
    std::mt19937 random(440);
    int accepted = 0;
    for (int i = 0; i < mutantsPerSeed; ++i) {
        const std::string bytes = mutant(csv, random);
        expectCsvSurvives(bytes);
        expectExportImports(bytes);
        accepted += channelsOfCsv(bytes, "m.csv").errors.empty() ? 1 : 0;
    }
    // Both kinds were tried: mutants that import and mutants that do not.
    EXPECT_GT(accepted, mutantsPerSeed / 20);
    EXPECT_LT(accepted, mutantsPerSeed);
}

TEST(Mutants, OfASavedMemoryFile) {
    const std::string saved = dataFile("starting_radio.MEM");
    ASSERT_EQ(saved.size(), 3080u);
    std::mt19937 random(1987);
    for (int i = 0; i < mutantsPerSeed; ++i) {
        const std::string bytes = mutant(saved, random);
        expectExportImports(bytes);
        expectCsvSurvives(bytes);
    }
    expectExportImports(saved);
}

}  // namespace
}  // namespace ts440mem
