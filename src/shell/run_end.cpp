// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/run_end.h"

#include <algorithm>

#include "radio/link.h"

namespace shell {
namespace {

// Bytes a shell takes as they are in a word.
bool plainForShell(std::string_view text) {
    // The empty test is needed because all_of is true for an empty range, and an empty word left
    // unquoted would vanish from the command.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._+-:@,=%").find(c) != std::string_view::npos;
    });
}

// Inside single quotes a shell takes each byte literally except the quote itself. That one closes
// the string, adds an escaped quote and opens the string again: a'b becomes 'a'\''b'. An empty
// word becomes '' and so still counts as an argument.
std::string shellWord(std::string_view text) {
    if (plainForShell(text)) return std::string(text);
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The failures a link check explains: the device opened, and then the line
// did not behave.
constexpr std::string_view checkedFailures[] = {
    radio::failureMessage::timeout,
    radio::failureMessage::ioError,
    radio::failureMessage::overflow,
};

}  // namespace

std::string checkCommand(const TriedPort& port) {
    if (port.simulated) return "ts440ctl --check --simulate";
    const std::string option = port.portName == "COM2" ? "--com2" : "--com1";
    return "ts440ctl --check " + option + " " + shellWord(port.device);
}

std::string noRadioLine(const TriedPort& port) {
    return "no radio answered on " + port.portName + " (" + port.device + "); to see why: " + checkCommand(port);
}

std::string failureHint(std::string_view failureMessage, const TriedPort& port) {
    // Matched by the whole text, so the caller must pass the link's message as it is; with a
    // diagnostic appended it would get no hint.
    const bool checked =
        std::find(std::begin(checkedFailures), std::end(checkedFailures), failureMessage) != std::end(checkedFailures);
    return checked && !port.portName.empty() ? "; to see why: " + checkCommand(port) : std::string();
}

}  // namespace shell
