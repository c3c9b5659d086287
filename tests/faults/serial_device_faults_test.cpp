// SPDX-License-Identifier: GPL-3.0-or-later
// The serial device failing under each screen that uses it: missing, held by
// another program, unplugged while open (the termios port on a pty), and its
// handshake lines staying or going down (the scripted serial port, on the
// virtual clock). Every case must end the program through the failure report
// with the right message, at once or after its time limit, release the port
// and leave the memory file as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "console/console.h"
#include "display/live_display.h"
#include "fault_rig.h"
#include "memory/file_store.h"
#include "memory/memory_display_screen.h"
#include "memory/memory_file.h"
#include "memory/memory_load_screen.h"
#include "radio/link.h"
#include "radio/protocol.h"
#include "radio/termios_port.h"
#include "sim/radio.h"
#include "support/fake_serial.h"
#include "support/fake_terminal.h"
#include "support/scratch_directory.h"

namespace faults {
namespace {

using support::fileBytes;

using namespace std::chrono_literals;

// A screen that opens the link on COM1, with what shows it is at work.
struct ScreenUse {
    const char* name;
    std::function<void(console::Console&, radio::RadioLink&, memory::FileStore&)> run;
    std::string_view atWork;  // a text on its screen once it talks to the radio
};

void PrintTo(const ScreenUse& shown, std::ostream* out) { *out << shown.name; }

const ScreenUse screens[] = {
    {"LiveDisplay",
     [](console::Console& console, radio::RadioLink& link, memory::FileStore&) {
         link.bindPort("COM1");
         display::runLiveDisplay(console, link);
     },
     "07.050.00"},  // VFO A after the first complete cycle
    {"MemoryReadOut",
     [](console::Console& console, radio::RadioLink& link, memory::FileStore& store) {
         link.bindPort("COM1");
         memory::runMemoryDisplay(console, link, store);
     },
     "Reading Memory  20 "},
    {"MemoryLoad",
     [](console::Console& console, radio::RadioLink& link, memory::FileStore& store) {
         link.bindPort("COM1");
         memory::runMemoryLoad(console, link, store);
     },
     "Memory Channel 20 "},
};

// A memory file from an earlier read-out, in the current directory: the
// load has something to send, and every failure must leave it as it is.
std::string writeEarlierFile() {
    sim::Radio model = sim::startingRadio();
    memory::MemoryBank bank;
    for (int channel = memory::firstChannel; channel <= memory::lastChannel; ++channel) {
        bank.rxReply[channel] = sim::respond(model, "MR00" + radio::channelLabel(channel));
    }
    for (int channel = memory::firstSplitChannel; channel <= memory::lastChannel; ++channel) {
        bank.txReply[channel] = sim::respond(model, "MR10" + radio::channelLabel(channel));
    }
    const std::string content = memory::memoryFileContent(bank);
    std::ofstream(std::string(memory::memoryFileName), std::ios::binary) << content;
    return content;
}

class OnEveryScreen : public ::testing::TestWithParam<ScreenUse> {
protected:
    void SetUp() override { earlierFile = writeEarlierFile(); }

    void expectFileKept() const { EXPECT_EQ(fileBytes(here.path() / memory::memoryFileName), earlierFile); }

    ScratchDirectory here;
    std::string earlierFile;
    std::unique_ptr<memory::FileStore> store = memory::makeDiskFileStore();
};

TEST_P(OnEveryScreen, AMissingDeviceIsDeviceUnavailableNamingItsPath) {
    support::FakeTerminal terminal;
    console::Console console(terminal);
    ReportKey report;
    terminal.onRead([&](support::FakeTerminal& keyboard, const console::Screen& screen) { report(keyboard, screen); });
    const std::string missing = (here.path() / "ttyUSB0").string();  // an adapter not plugged in
    const auto opener = radio::makeTermiosOpener({missing, missing});
    radio::RadioLink link(console, *opener);
    const auto start = terminal.now();

    const auto end = endOf([&] { GetParam().run(console, link, *store); });

    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, console::failureExitStatus);
    EXPECT_EQ(end->failure, "Device unavailable");
    EXPECT_NE(end->diagnostic.find(missing), std::string::npos) << end->diagnostic;
    EXPECT_NE(end->diagnostic.find("No such file or directory"), std::string::npos) << end->diagnostic;
    EXPECT_TRUE(showsText(console.screen(), "Device unavailable in module TS440CTL at address"));
    ASSERT_TRUE(report.shownAt().has_value());
    EXPECT_LT(*report.shownAt() - start, 100ms);  // at once: nothing is waited for
    EXPECT_FALSE(link.isOpen());
    expectFileKept();
}

TEST_P(OnEveryScreen, ADeviceHeldByAnotherProgramIsDeviceUnavailableAndStaysTheirs) {
    PtyStation station;
    const auto otherOpener = radio::makeTermiosOpener({station.pty.devicePath(), station.pty.devicePath()});
    auto opened = otherOpener->open("COM1", radio::LineSettings{});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<radio::SerialPort>>(opened));
    auto& other = std::get<std::unique_ptr<radio::SerialPort>>(opened);

    const auto end = endOf([&] { GetParam().run(station.console, station.link, *store); });

    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, console::failureExitStatus);
    EXPECT_EQ(end->failure, "Device unavailable");
    EXPECT_NE(end->diagnostic.find(station.pty.devicePath()), std::string::npos) << end->diagnostic;
    EXPECT_NE(end->diagnostic.find("in use by another program"), std::string::npos) << end->diagnostic;
    EXPECT_TRUE(showsText(station.console.screen(), "Device unavailable in module TS440CTL at address"));
    EXPECT_TRUE(station.lines().empty());
    expectFileKept();

    // The other program still has its line to the radio.
    ASSERT_EQ(other->write("ID;\r"), 4u);
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (reply.size() < 6 && std::chrono::steady_clock::now() < deadline) {
        if (const std::size_t waiting = other->pendingInput(); waiting > 0) {
            reply += other->read(waiting);
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_EQ(reply, "ID004;");
}

// The adapter is pulled while the screen talks to the radio: the next
// operation on the port finds the device gone, and the program ends through
// the report at once, without waiting on the dead line or looping on it.
TEST_P(OnEveryScreen, UnpluggedWhileOpenEndsWithDeviceIoErrorAtOnce) {
    PtyStation station;
    std::optional<TerminalTime> pulledAt;
    int readsAfter = 0;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (pulledAt) {
            ++readsAfter;
        } else if (showsText(screen, GetParam().atWork)) {
            pulledAt = keyboard.now();
            station.hangUp();
        }
    });

    const auto end = endOf([&] { GetParam().run(station.console, station.link, *store); });

    ASSERT_TRUE(pulledAt.has_value()) << "the screen never got to work";
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, console::failureExitStatus);
    EXPECT_EQ(end->failure, "Device I/O error");
    EXPECT_NE(end->diagnostic.find(station.pty.devicePath()), std::string::npos) << end->diagnostic;
    EXPECT_TRUE(showsText(station.console.screen(), "Device I/O error in module TS440CTL at address"));
    ASSERT_TRUE(station.reportShownAt().has_value());
    // Within the exchange that was under way (a pause is 300 ms at most).
    EXPECT_LE(*station.reportShownAt() - *pulledAt, 1s);
    EXPECT_LE(readsAfter, 2);
    EXPECT_FALSE(station.link.isOpen());
    expectFileKept();
}

INSTANTIATE_TEST_SUITE_P(Screens, OnEveryScreen, ::testing::ValuesIn(screens),
                         [](const ::testing::TestParamInfo<ScreenUse>& entry) { return entry.param.name; });

// ---- the handshake lines, on the scripted port and the virtual clock ----

enum class Line { dsr, cts };

struct HandshakeCase {
    const char* name;
    std::size_t screen;  // index into `screens`
    Line line;
    std::size_t downAfter;  // command lines answered before it drops; 0: down from the start
    // The pause of the screen after that line, before the next send waits on the line.
    std::chrono::milliseconds pauseFirst;
    std::chrono::milliseconds limit;
};

void PrintTo(const HandshakeCase& shown, std::ostream* out) { *out << shown.name; }

constexpr std::chrono::milliseconds noPause{0};

const HandshakeCase handshakeCases[] = {
    {"LiveDisplayCtsDropsAfterTheFirstCycle", 0, Line::cts, 4, radio::pollPause, radio::handshakeTimeout},
    {"LiveDisplayDsrDropsMidCycle", 0, Line::dsr, 6, radio::pollPause, radio::handshakeTimeout},
    {"MemoryReadOutDsrNeverUp", 1, Line::dsr, 0, noPause, radio::openLineTimeout},
    {"MemoryLoadCtsDropsHalfWay", 2, Line::cts, 50, radio::writePause, radio::handshakeTimeout},
};

class HandshakeDown : public ::testing::TestWithParam<HandshakeCase> {
protected:
    // The simulator's interpreter answers on the scripted line, so the
    // screens run as against the radio.
    void SetUp() override {
        earlierFile = writeEarlierFile();
        if (GetParam().downAfter == 0) dropLine();
        line->onWrite = [this](support::FakeLine& wire, const std::string& bytes) {
            for (const char byte : bytes) {
                if (byte != '\r') {
                    partial += byte;
                    continue;
                }
                std::string command = partial;
                partial.clear();
                ++linesSent;
                if (command.ends_with(";")) command.pop_back();
                const std::string reply = sim::respond(model, command);
                if (reply != "?;") wire.incoming += reply;
                if (linesSent == GetParam().downAfter) dropLine();
            }
        };
        terminal.onRead([this](support::FakeTerminal& keyboard, const console::Screen& screen) {
            if (report(keyboard, screen) && !openWhenReported) openWhenReported = line->open;
        });
    }

    void dropLine() {
        (GetParam().line == Line::dsr ? line->modem.dsr : line->modem.cts) = false;
        droppedAt = terminal.now();
    }

    ScratchDirectory here;
    std::string earlierFile;
    std::unique_ptr<memory::FileStore> store = memory::makeDiskFileStore();
    support::FakeTerminal terminal;
    console::Console console{terminal};
    std::shared_ptr<support::FakeLine> line = std::make_shared<support::FakeLine>();
    support::FakeOpener opener{line};
    radio::RadioLink link{console, opener};
    sim::Radio model = sim::startingRadio();
    ReportKey report;
    std::string partial;
    std::size_t linesSent = 0;
    std::optional<TerminalTime> droppedAt;
    std::optional<bool> openWhenReported;
};

TEST_P(HandshakeDown, EndsWithDeviceTimeoutAfterItsLimitWithThePortReleased) {
    const HandshakeCase& c = GetParam();
    const auto end = endOf([&] { screens[c.screen].run(console, link, *store); });

    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, console::failureExitStatus);
    EXPECT_EQ(end->failure, "Device timeout");
    EXPECT_TRUE(showsText(console.screen(), "Device timeout in module TS440CTL at address"));
    ASSERT_TRUE(droppedAt.has_value());
    ASSERT_TRUE(report.shownAt().has_value());
    const auto waited = *report.shownAt() - *droppedAt - c.pauseFirst;
    EXPECT_GE(waited, c.limit);
    EXPECT_LT(waited, c.limit + 100ms);
    EXPECT_EQ(linesSent, c.downAfter);                        // nothing went out on the dead line
    EXPECT_EQ(openWhenReported, std::optional<bool>(false));  // DTR and RTS down before the report
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(fileBytes(here.path() / memory::memoryFileName), earlierFile);
}

INSTANTIATE_TEST_SUITE_P(Screens, HandshakeDown, ::testing::ValuesIn(handshakeCases),
                         [](const ::testing::TestParamInfo<HandshakeCase>& entry) { return entry.param.name; });

}  // namespace
}  // namespace faults
