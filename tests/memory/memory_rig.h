// SPDX-License-Identifier: GPL-3.0-or-later
// What the memory tests share: a file store of their own, a console on the
// scripted terminal, a link on the fake serial line with a radio that answers
// each command line, and replies built like the radio's.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "memory/file_store.h"
#include "radio/link.h"
#include "radio/protocol.h"
#include "support/fake_serial.h"
#include "support/fake_terminal.h"
#include "support/replies.h"
#include "support/scratch_directory.h"

namespace memory {

using support::ScratchDirectory;

// Files in memory; a problem set for replace() leaves every file as it was.
class FakeStore : public FileStore {
public:
    FileProblem readAll(std::string_view name, std::string& content) override {
        ++reads;
        const auto file = files.find(name);
        if (file == files.end()) return FileProblem::notFound;
        content = file->second;
        return FileProblem::none;
    }
    FileProblem replace(std::string_view name, std::string_view content) override {
        ++replaces;
        if (replaceProblem == FileProblem::none) files[std::string(name)] = std::string(content);
        return replaceProblem;
    }

    // Kept as NAME.kept, unless `keepAsideFails`.
    std::optional<std::string> keepAside(std::string_view name, std::string_view content) override {
        if (keepAsideFails) return std::nullopt;
        const std::string kept = std::string(name) + ".kept";
        files[kept] = std::string(content);
        return kept;
    }

    std::map<std::string, std::string, std::less<>> files;
    FileProblem replaceProblem = FileProblem::none;
    bool keepAsideFails = false;
    int reads = 0;
    int replaces = 0;
};

// Terminal input bytes of the keys the memory screens read.
namespace typed {
inline constexpr std::string_view up = "\x1b[A";
inline constexpr std::string_view down = "\x1b[B";
inline constexpr std::string_view altS = "\x1bs";
inline constexpr std::string_view altX = "\x1bx";
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view f1 = "\x1bOP";
}  // namespace typed

inline constexpr std::string_view failureKeyPrompt = "Hit any key to return to system";

inline bool showsText(const console::Screen& screen, std::string_view text) {
    for (int row = 1; row <= console::screenRows; ++row) {
        if (console::rowText(screen, row).find(text) != std::string::npos) return true;
    }
    return false;
}

// A text placed on an 80-column row of blanks from a column.
inline std::string rowWith(int column, std::string_view text, std::string row = std::string(80, ' ')) {
    row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return row;
}

using support::elevenDigits;

// The radio's answer to "MR00cc;" / "MR10cc;": 24 characters.
inline std::string receiveReply(int channel, long hertz, char mode) {
    return support::memoryReply('0', channel, hertz, mode);
}
inline std::string transmitReply(int channel, long hertz, char mode) {
    return support::memoryReply('1', channel, hertz, mode);
}
// A believable channel: 7.050 MHz + channel kHz, USB.
inline long channelHertz(int channel) { return 7'050'000L + 1000L * channel; }
inline long transmitHertz(int channel) { return 14'200'000L + 100L * channel; }

struct Rig {
    support::FakeTerminal terminal{support::ClockMode::virtualTime};
    console::Console console{terminal};
    std::shared_ptr<support::FakeLine> line = std::make_shared<support::FakeLine>();
    support::FakeOpener opener{line};
    radio::RadioLink link{console, opener};
    FakeStore store;

    // Every command line that went out (without its CR), in order.
    std::vector<std::string> commands;
    // The radio: the bytes it sends back for a command line.
    std::function<std::string(const std::string&)> radio;
    // Sees each command line as it goes out, with the screen at that moment.
    std::function<void(const std::string&, const console::Screen&)> onCommand;
    // Keys typed one at a time, each at a read of the keyboard once `armed`
    // says so for the screen shown; the screen of every such read is kept in
    // `seen`.
    std::deque<std::string> keys;
    std::function<bool(const console::Screen&)> armed = [](const console::Screen&) { return true; };
    std::vector<console::Screen> seen;

    Rig() {
        line->onWrite = [this](support::FakeLine& wire, const std::string& bytes) {
            partial_ += bytes;
            for (auto end = partial_.find('\r'); end != std::string::npos; end = partial_.find('\r')) {
                const std::string command = partial_.substr(0, end);
                partial_.erase(0, end + 1);
                commands.push_back(command);
                if (onCommand) onCommand(command, console.screen());
                if (radio) wire.incoming += radio(command);
            }
        };
        terminal.onRead([this](support::FakeTerminal& keyboard, const console::Screen& screen) {
            if (showsText(screen, failureKeyPrompt)) {
                keyboard.type("x");
            } else if (armed(screen)) {
                seen.push_back(screen);
                if (!keys.empty()) {
                    keyboard.type(keys.front());
                    keys.pop_front();
                }
            }
        });
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void typeKeys(std::initializer_list<std::string_view> sequence) {
        for (const auto key : sequence) keys.emplace_back(key);
    }

private:
    std::string partial_;
};

}  // namespace memory
