// SPDX-License-Identifier: GPL-3.0-or-later
// Export then import gives back, byte for byte, the memory files that
// ts440ctl's own screens save (read-out, Alt S, Alt X) from the simulated
// radio on a pseudo-terminal, through the real link, port and disk store.
// Also keeps data/starting_radio.MEM, the CHIRP test's input, honest.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "faults/fault_rig.h"
#include "memory/file_store.h"
#include "memory/memory_display_screen.h"
#include "memory/memory_file.h"
#include "sim/radio.h"
#include "support/scratch_directory.h"
#include "ts440mem/conversion.h"

namespace ts440mem {
namespace {

using support::fileBytes;

constexpr std::string_view altS = "\x1bs";
constexpr std::string_view altX = "\x1bx";

// The file that Alt S leaves after a read-out of the radio.
std::string savedBy440ctl(const sim::Radio& radio) {
    faults::ScratchDirectory here;
    support::PtyRadioOptions options;
    options.radio = radio;
    faults::PtyStation station(options);
    std::deque<std::string> keys{std::string(altS), std::string(altX)};
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (faults::showsText(screen, "CH  Frequency  Mode") && !keys.empty()) {
            keyboard.type(keys.front());
            keys.pop_front();
        }
    });
    const auto store = memory::makeDiskFileStore();
    station.link.bindPort("COM1");
    memory::runMemoryDisplay(station.console, station.link, *store);
    return fileBytes(here.path() / memory::memoryFileName);
}

sim::Radio emptyRadio() { return sim::Radio{}; }

// Every channel in use: all modes, the lowest and highest frequencies,
// lockouts, split channels with and without a transmit half.
sim::Radio fullRadio() {
    sim::Radio radio;
    for (int n = 0; n < sim::memoryChannels; ++n) {
        sim::MemoryChannel& channel = radio.memory[static_cast<std::size_t>(n)];
        char digits[16];
        std::snprintf(digits, sizeof digits, "%011d", n == 0 ? 100'000 : n == 1 ? 30'000'000 : 1'000'000 + 290'010 * n);
        channel.frequency = digits;
        channel.mode = static_cast<char>('1' + n % 6);
        channel.lockout = n % 5 == 0 ? '1' : '0';
        if (n >= sim::firstSplitChannel && n % 3 != 0) {
            std::snprintf(digits, sizeof digits, "%011d", 29'999'990 - 10 * n);
            channel.transmitFrequency = digits;
            channel.transmitMode = channel.mode;
        }
    }
    return radio;
}

struct SavedRadio {
    const char* what;
    sim::Radio (*radio)();
};
void PrintTo(const SavedRadio& saved, std::ostream* out) { *out << saved.what; }

class SavedFile : public ::testing::TestWithParam<SavedRadio> {};

TEST_P(SavedFile, ExportThenImportGivesItBackByteForByte) {
    const std::string saved = savedBy440ctl(GetParam().radio());
    ASSERT_EQ(saved.size() >= 440u, true);
    const MemoryFileChannels exported = channelsOfMemoryFile(saved, "RXM440.MEM");
    EXPECT_TRUE(exported.notes.empty()) << exported.notes.front();
    const CsvChannels imported = channelsOfCsv(csvOf(exported.channels), "RXM440.csv");
    ASSERT_TRUE(imported.errors.empty()) << imported.errors.front();
    EXPECT_EQ(memoryFileOf(imported.channels), saved);
}

INSTANTIATE_TEST_SUITE_P(Radios, SavedFile,
                         ::testing::Values(SavedRadio{"the radio at power-on", sim::startingRadio},
                                           SavedRadio{"every channel empty", emptyRadio},
                                           SavedRadio{"every channel in use", fullRadio}));

TEST(SavedFile, TheChirpTestsInputIsWhatTs440ctlSaves) {
    EXPECT_EQ(fileBytes(std::filesystem::path(TS440MEM_DATA) / "starting_radio.MEM"),
              savedBy440ctl(sim::startingRadio()));
}

}  // namespace
}  // namespace ts440mem
