// SPDX-License-Identifier: GPL-3.0-or-later
// The Console facade: screen operations, the keyboard, the line editor and
// the failure report.
#include "console/console.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "console/signals.h"

namespace console {

namespace {

using std::chrono::milliseconds;

// The texts the Console itself puts on the screen.
struct ConsoleTexts {
    std::string_view illegalFunctionCall;
    // fatalFailure joins this straight onto its message and the address straight onto this, so the
    // text carries a blank at both ends.
    std::string_view atAddress;
    std::string_view hitAnyKey;
    std::string_view breakMark;
    std::string_view redoFromStart;
    std::string_view question;
};

constexpr ConsoleTexts texts{
    "Illegal function call",
    " in module TS440CTL at address ",
    "Hit any key to return to system",
    "*Break*",
    "Redo from start",
    "? ",
};

// Keys typed this soon after the report appears are taken as typed before it.
constexpr milliseconds reportSettle{300};
// A blocking key wait wakes this often even when nothing arrives.
constexpr milliseconds keyWaitSlice{500};

// pause looks for this raw byte in its input, while editLine compares decoded keys with
// keys::ctrlC.
constexpr char ctrlCByte = '\x03';
constexpr unsigned char firstPrintable = 32;
constexpr unsigned char cursorLeft = 29;
constexpr unsigned char blankCell = ' ';

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimTrailingBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool onlyBlanks(std::string_view text) { return trimTrailingBlanks(text).empty(); }

// SSSS:OOOO, the segment a 16-bit hash of the source file, the offset its line.
std::string failureAddress(const SourcePlace& where) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char* c = where.file; *c != '\0'; ++c) {
        hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    }
    const auto segment = static_cast<unsigned>((hash >> 16) ^ (hash & 0xFFFFu));
    const auto offset = static_cast<unsigned>(where.line & 0xFFFFu);
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", segment & 0xFFFFu, offset);
    return text;
}

}  // namespace

// Examples: `  14.2 ` gives `14.2`, `"a,b" ` gives `a,b`, while `1,2` and `"a" b` give nothing. An
// empty line gives an empty string, which counts as a value and not as a refusal.
std::optional<std::string> inputValue(std::string_view line) {
    while (!line.empty() && isBlank(line.front())) {
        line.remove_prefix(1);
    }
    if (!line.empty() && line.front() == '"') {
        line.remove_prefix(1);
        const auto closing = line.find('"');
        // An unclosed quote takes the whole rest of the line, commas and trailing blanks included.
        if (closing == std::string_view::npos) {
            return std::string(line);
        }
        if (!onlyBlanks(line.substr(closing + 1))) {
            return std::nullopt;
        }
        return std::string(line.substr(0, closing));
    }
    if (line.find(',') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(trimTrailingBlanks(line));
}

Console::Console(Terminal& terminal) : terminal_(terminal) {}

// The console keeps a bare pointer to this guard and the guard a reference to the console, so the
// console must outlive it.
Console::FailureGuard::FailureGuard(Console& console, std::function<void()> action)
    : console_(console), action_(std::move(action)) {
    console_.failureGuards_.push_back(this);
}

Console::FailureGuard::~FailureGuard() {
    auto& guards = console_.failureGuards_;
    guards.erase(std::remove(guards.begin(), guards.end(), this), guards.end());
}

void Console::runFailureGuards() noexcept {
    // A copy: an action may end a guard (its own or another's) while it runs.
    const std::vector<FailureGuard*> registered = failureGuards_;
    for (auto guard = registered.rbegin(); guard != registered.rend(); ++guard) {
        // The copy may still hold a guard that an earlier action has ended. Its address is looked
        // up in the live list before anything is read through it.
        if (std::find(failureGuards_.begin(), failureGuards_.end(), *guard) == failureGuards_.end()) continue;
        FailureGuard& due = **guard;
        // Marked first: an action that fails in turn does not run again.
        if (due.ran_ || !due.action_) continue;
        due.ran_ = true;
        // An exception leaving this noexcept function would terminate the program; dropping it
        // also lets the older guards run.
        try {
            due.action_();
        } catch (...) {
        }
    }
}

void Console::cls() {
    // Like the other screen operations, this breaks the run of empty inkey results, so the next
    // inkey polls without sleeping.
    idleStreak_ = false;
    // The qualification is needed: inside the class, the plain name finds the member and not the
    // free function.
    console::cls(screen_);
}

void Console::locate(int row, int column, SourcePlace where) {
    idleStreak_ = false;
    if (!console::locate(screen_, row, column)) {
        // `where` must be passed on. Left to its default, the report's address would name this
        // line instead of the caller's.
        fatalFailure(
            texts.illegalFunctionCall,
            "locate " + std::to_string(row) + "," + std::to_string(column) + " outside the screen or the text viewport",
            where);
    }
}

void Console::printText(std::string_view text) {
    idleStreak_ = false;
    console::printText(screen_, text);
}

void Console::printLine(std::string_view text) {
    idleStreak_ = false;
    console::printLine(screen_, text);
}

void Console::blankLines(int count) {
    for (int line = 0; line < count; ++line) printLine();
}

void Console::printData(std::string_view bytes) {
    idleStreak_ = false;
    console::printData(screen_, bytes);
}

void Console::printDataLine(std::string_view bytes) {
    idleStreak_ = false;
    console::printData(screen_, bytes);
    lineEnd(screen_);
}

void Console::tabTo(int column) {
    idleStreak_ = false;
    console::tabTo(screen_, column);
}

void Console::viewPrint(int top, int bottom, SourcePlace where) {
    idleStreak_ = false;
    if (!console::viewPrint(screen_, top, bottom)) {
        fatalFailure(texts.illegalFunctionCall,
                     "view print " + std::to_string(top) + " to " + std::to_string(bottom) + " outside rows 1 to 25",
                     where);
    }
}

void Console::viewPrintReset() {
    idleStreak_ = false;
    console::viewPrintReset(screen_);
}

// A key already decoded is returned without reading the terminal. Otherwise the first empty call
// reads with no wait, and each further one in the run may wait up to 50 ms.
std::string Console::inkey() {
    const bool mayIdle = idleStreak_;
    terminal_.present(screen_);
    auto key = takeKey(decoder_, terminal_.now());
    if (!key) {
        feedBytes(decoder_, readInput(mayIdle ? inkeyIdle : milliseconds{0}), terminal_.now());
        key = takeKey(decoder_, terminal_.now());
    }
    idleStreak_ = !key;
    return key.value_or(std::string{});
}

std::string Console::inputLine(std::string_view prompt, bool keepCursorOnLine) {
    // Dereferencing is valid because editLine returns nothing only when escapeLeaves is true, and
    // askLine otherwise loops until it has a value.
    return *askLine(prompt, keepCursorOnLine, false);
}

std::optional<std::string> Console::inputLineOrEscape(std::string_view prompt, bool keepCursorOnLine) {
    return askLine(prompt, keepCursorOnLine, true);
}

std::optional<std::string> Console::askLine(std::string_view prompt, bool keepCursorOnLine, bool escapeLeaves) {
    idleStreak_ = false;
    const std::string promptText = std::string(prompt) + std::string(texts.question);
    for (;;) {
        console::printText(screen_, promptText);
        // Without this line end the room computed below would be zero and editLine would accept no
        // character.
        if (screen_.column == pendingColumn) {
            lineEnd(screen_);  // so the answer has a row of its own
        }
        const std::optional<std::string> line =
            editLine(static_cast<std::size_t>(pendingColumn - screen_.column), escapeLeaves);
        if (!line) {
            return std::nullopt;
        }
        if (!keepCursorOnLine) {
            lineEnd(screen_);
        }
        // This tests whether there is a value, not whether it has text, so Enter on an empty line
        // is accepted. A refused line goes round the loop and prints the prompt again.
        if (auto value = inputValue(*line)) {
            return *value;
        }
        lineEnd(screen_);
        console::printText(screen_, texts.redoFromStart);
        lineEnd(screen_);
    }
}

// The report is only written into the screen model here. endWithReport runs the failure guards
// before it draws, so a slow terminal cannot hold them up.
void Console::fatalFailure(std::string_view message, std::string diagnostic, SourcePlace where) {
    idleStreak_ = false;
    lineEnd(screen_);
    console::printText(screen_, std::string(message) + std::string(texts.atAddress) + failureAddress(where));
    lineEnd(screen_);
    endWithReport(failureExitStatus, std::move(diagnostic), std::string(message));
}

void Console::pause(milliseconds duration) {
    idleStreak_ = false;
    terminal_.present(screen_);
    const auto deadline = terminal_.now() + duration;
    for (auto now = terminal_.now(); now < deadline; now = terminal_.now()) {
        // Rounding up matters: a remaining 0.4 ms becomes a 1 ms wait, where truncation would give
        // 0 and spin until the deadline. A zero or negative duration draws once and reads nothing.
        const std::string bytes = readInput(std::chrono::ceil<milliseconds>(deadline - now));
        if (bytes.find(ctrlCByte) != std::string::npos) {
            breakProgram();
        }
        // Keys typed during the pause are queued in the decoder for a later inkey or waitForKey.
        feedBytes(decoder_, bytes, terminal_.now());
    }
}

Terminal::Clock::time_point Console::now() { return terminal_.now(); }

// Every read of the keyboard goes through here, so a termination signal that
// cut a wait short ends the program right after it.
std::string Console::readInput(milliseconds atMost) {
    std::string bytes = terminal_.readInput(atMost);
    // Checked after the read, so bytes that came with it are discarded by the throw. SIGTERM,
    // number 15, gives status 143.
    if (const int signalNumber = pendingTerminationSignal(); signalNumber != 0) {
        throw ProgramEnd{128 + signalNumber, {}, {}};
    }
    return bytes;
}

std::string Console::waitForKey() {
    idleStreak_ = false;
    terminal_.present(screen_);
    auto key = takeKey(decoder_, terminal_.now());
    while (!key) {
        // A half-received sequence shortens the wait to the cut-off. The takeKey below then
        // settles it even when no byte arrives, which is how a lone Esc becomes a key.
        const milliseconds slice = awaitingMore(decoder_) ? escapeCutOff : keyWaitSlice;
        feedBytes(decoder_, readInput(slice), terminal_.now());
        key = takeKey(decoder_, terminal_.now());
    }
    return *key;
}

// The typing of one line; the cursor moves with it and never leaves the row.
std::optional<std::string> Console::editLine(std::size_t room, bool escapeLeaves) {
    std::string line;
    for (;;) {
        const std::string key = waitForKey();
        if (key == keys::ctrlC) {
            breakProgram();
        }
        if (key == keys::enter) {
            return line;
        }
        if (escapeLeaves && key == keys::escape) {
            return std::nullopt;
        }
        // On an empty line Backspace does nothing, so the prompt cannot be erased. Otherwise the
        // cursor steps back, a blank overwrites the character, and the cursor steps back again.
        if (key == keys::backspace) {
            if (!line.empty()) {
                line.pop_back();
                writeByte(screen_, cursorLeft);
                writeByte(screen_, blankCell);
                writeByte(screen_, cursorLeft);
            }
            continue;
        }
        // Extended keys are longer than one byte and fail the size test. The cast keeps bytes
        // 128-255 from comparing as negative where char is signed.
        const bool printable = key.size() == 1 && static_cast<unsigned char>(key[0]) >= firstPrintable;
        // Once the line fills its room, further characters are ignored, neither stored nor echoed;
        // Backspace and Enter still work.
        if (printable && line.size() < room) {
            line += key;
            writeByte(screen_, static_cast<unsigned char>(key[0]));
        }
    }
}

void Console::breakProgram() {
    console::printText(screen_, texts.breakMark);
    endWithReport(breakExitStatus, {});
}

void Console::endWithReport(int exitStatus, std::string diagnostic, std::string failure) {
    // The guards come first because everything after them can take as long as the operator does.
    runFailureGuards();
    lineEnd(screen_);
    console::printText(screen_, texts.hitAnyKey);
    terminal_.present(screen_);
    const auto settled = terminal_.now() + reportSettle;
    for (auto now = terminal_.now(); now < settled; now = terminal_.now()) {
        // The bytes are thrown away, but reading through readInput still lets a termination signal
        // end the program here.
        readInput(std::chrono::ceil<milliseconds>(settled - now));
    }
    // Drops queued keys and any half-received sequence, so type-ahead cannot dismiss the report
    // before it is seen.
    decoder_ = KeyDecoder{};
    // Ctrl+C counts as the awaited key here, since waitForKey returns it and does not start
    // another break.
    waitForKey();
    lineEnd(screen_);
    terminal_.present(screen_);
    throw ProgramEnd{exitStatus, std::move(diagnostic), std::move(failure)};
}

}  // namespace console
