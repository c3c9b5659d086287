// SPDX-License-Identifier: GPL-3.0-or-later
// The live display's four commands.
#include "display/commands.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "display/frequency_entry.h"
#include "radio/protocol.h"

namespace display {
namespace {

// ---- F1 ----------------------------------------------------------------------

constexpr int frequencyTop = 23;
constexpr int frequencyBottom = 25;
constexpr int questionColumn = 25;
constexpr std::string_view frequencyQuestion = "Enter Frequency in KHZ. ";
constexpr std::string_view vfoQuestion = "VFO A or B ?";

// The radio knows VFOs A and B only, and refuses a lower-case letter
// without a word; the answer goes into the command, so nothing else may.
std::optional<std::string> vfoLetter(std::string_view answer) {
    // The whole answer must be the one letter: "AB", "A " and an empty answer all fall through to
    // nothing.
    if (answer == "A" || answer == "a") return "A";
    if (answer == "B" || answer == "b") return "B";
    return std::nullopt;
}

// Nothing when Esc leaves the question.
std::optional<std::string> ask(console::Console& console, std::string_view question) {
    console.tabTo(questionColumn);
    console.printText(question);
    return console.inputLineOrEscape("", false);
}

// ---- F2 ----------------------------------------------------------------------

constexpr int modeMenuTop = 21;
constexpr int modeMenuBottom = 24;
constexpr int modeMenuColumn = 20;
constexpr std::string_view modeMenuGap = "       ";
// The menu's digits, two to a row.
constexpr std::array<std::array<char, 2>, 3> modeMenuDigits{{{'1', '2'}, {'3', '4'}, {'5', '6'}}};

// A digit that modeText has no text for still gets its number in the menu, with nothing after it.
std::string modeMenuEntry(char digit) {
    const std::string digitText(1, digit);
    return digitText + ". " + std::string(radio::modeText(digitText).value_or(""));
}

// The length check comes before front(), so an empty key is simply no match; changeMode relies on
// that for its first pass.
bool isMenuDigit(std::string_view key) {
    for (const auto& row : modeMenuDigits) {
        for (const char digit : row) {
            if (key.size() == 1 && key.front() == digit) return true;
        }
    }
    return false;
}

// ---- F3 and F4 ---------------------------------------------------------------

// A status character and the setting command it calls for.
struct Step {
    char status;
    std::string_view command;
};
constexpr std::array<Step, 2> splitSteps{{
    {radio::flag::off, radio::command::splitOn},
    {radio::flag::on, radio::command::splitOff},
}};
// VFO A, then B, then memory, then A again.
constexpr std::array<Step, 3> selectionSteps{{
    {radio::selectionCharacter(radio::Selection::vfoA), radio::command::selectVfoB},
    {radio::selectionCharacter(radio::Selection::vfoB), radio::command::selectMemory},
    {radio::selectionCharacter(radio::Selection::memory), radio::command::selectVfoA},
}};

// Status characters within a table differ, so at most one command goes out although the loop runs
// to its end. An empty, longer or unlisted status matches no row and sends nothing.
template <std::size_t N>
void sendStep(radio::RadioLine& link, const std::array<Step, N>& steps, std::string_view status) {
    for (const Step& step : steps) {
        if (status.size() == 1 && step.status == status.front()) link.sendLine(step.command);
    }
}

}  // namespace

void changeFrequency(console::Console& console, radio::RadioLine& link) {
    console.viewPrint(frequencyTop, frequencyBottom);
    const std::optional<std::string> entry = ask(console, frequencyQuestion);
    // Esc at the first question skips the second. An unusable frequency does not: the entry is
    // judged only after both answers are in.
    const std::optional<std::string> vfo = entry ? ask(console, vfoQuestion) : std::nullopt;
    // hasNumber has to come first, because frequencyDigits counts an entry without digits as 0 and
    // would give "00000000". An entry of 7100 becomes 7,100,000 Hz, plus the offset 1007100000,
    // whose last eight digits are "07100000".
    const std::optional<std::string> digits = entry && hasNumber(*entry) ? frequencyDigits(*entry) : std::nullopt;
    const std::optional<std::string> letter = vfo ? vfoLetter(*vfo) : std::nullopt;
    if (digits && letter) link.sendLine(radio::command::setFrequency(*letter, *digits));
    // Clear while the viewport still covers only the question rows; after the reset the same call
    // would wipe the box as well.
    console.cls();
    console.viewPrintReset();
}

void changeMode(console::Console& console, radio::RadioLine& link) {
    console.viewPrint(modeMenuTop, modeMenuBottom);
    console.cls();
    for (const auto& [left, right] : modeMenuDigits) {
        console.tabTo(modeMenuColumn);
        console.printLine(modeMenuEntry(left) + std::string(modeMenuGap) + modeMenuEntry(right));
    }
    // The key starts empty, so the loop waits at least once.
    std::string key;
    while (!isMenuDigit(key) && key != console::keys::escape) key = console.waitForKey();
    // Esc also ends the loop, hence the second test: only a digit from the menu ever becomes part
    // of the command.
    if (isMenuDigit(key)) link.sendLine(radio::command::setMode(key));
    console.cls();
    console.viewPrintReset();
}

void toggleSplit(radio::RadioLine& link, std::string_view ifReply) {
    sendStep(link, splitSteps, radio::piece(ifReply, radio::ifReply::split));
}

// The next step follows from the reply, not from a remembered position. runLiveDisplay acts on one
// key per complete cycle, so two quick F4 presses each start from a fresh status: "0" selects VFO
// B, then "1" selects memory.
void stepVfoMemory(radio::RadioLine& link, std::string_view ifReply) {
    sendStep(link, selectionSteps, radio::piece(ifReply, radio::ifReply::selection));
}

}  // namespace display
