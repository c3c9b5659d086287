// SPDX-License-Identifier: GPL-3.0-or-later
// The Console facade: the one character screen and keyboard of the program.
//
// Operations write the Screen model (screen.h) and read keys through the
// KeyDecoder (keys.h); the Terminal is drawn whenever the program is about to
// wait (inkey, waitForKey, pause, inputLine, the failure report's key wait).
//
// Failures never come back as error codes: fatalFailure prints the failure
// report, waits for a key and throws ProgramEnd, which main catches after
// every guard (terminal mode, serial port, simulated radio) has unwound.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace console {

// Thrown to end the program; main returns `exitStatus` and, after the
// terminal is restored, prints the failure and its diagnostic to stderr.
struct ProgramEnd {
    int exitStatus = 0;
    std::string diagnostic;  // e.g. the device and the system's reason
    std::string failure;     // the report's message; empty for a break or a signal
};

inline constexpr int failureExitStatus = 1;
// How long an inkey in a run of empty ones may sleep waiting for input.
inline constexpr std::chrono::milliseconds inkeyIdle{50};
inline constexpr int breakExitStatus = 130;

// Where in the source a failing call was made: the failure report's address.
// current() as a default argument names the caller's file and line (the
// builtins work in g++ and clang alike, unlike std::source_location, which
// libstdc++ 12 does not offer to clang 14).
struct SourcePlace {
    const char* file = "";
    unsigned line = 0;

    static constexpr SourcePlace current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
        return SourcePlace{file, line};
    }
};
// The longest line inputLine accepts is what fits on the row after "? ".

class Console {
public:
    explicit Console(Terminal&);

    // An action for the moment the program fails: what must not wait for the
    // operator's key (a keyed transmitter put back on receive) is done as the
    // failure begins, before its report is drawn. Registered for the guard's
    // lifetime; when a failure or a break report starts (or a lower layer
    // calls runFailureGuards), the registered actions run newest first, each
    // at most once. An action must not throw (what it throws is dropped) and
    // must not wait long: the report waits behind it.
    class FailureGuard {
    public:
        FailureGuard(Console&, std::function<void()> action);
        ~FailureGuard();
        FailureGuard(const FailureGuard&) = delete;
        FailureGuard& operator=(const FailureGuard&) = delete;

    private:
        friend class Console;
        Console& console_;
        std::function<void()> action_;
        bool ran_ = false;
    };
    // Runs the failure guards not run yet, newest first. For a layer that
    // fails on its own and must act while it still can (the radio link, before
    // it releases its port); fatalFailure and the break report call it too.
    void runFailureGuards() noexcept;

    void cls();
    // Out of bounds: fatalFailure("Illegal function call"), the report's
    // address naming the caller.
    void locate(int row, int column, SourcePlace where = SourcePlace::current());
    void printText(std::string_view text);
    void printLine(std::string_view text = {});
    // `count` empty lines (printLine with nothing, that many times).
    void blankLines(int count);
    // Bytes from the radio or a file: shown as glyphs, never acted on.
    void printData(std::string_view bytes);
    // printData, then a line end.
    void printDataLine(std::string_view bytes);
    void tabTo(int column);
    // Out of bounds: fatalFailure("Illegal function call").
    void viewPrint(int top, int bottom, SourcePlace where = SourcePlace::current());
    void viewPrintReset();

    // Never waits for a key: the next waiting key string or "". A run of
    // empty results idles up to inkeyIdle between calls so polling loops
    // sleep (a key typed meanwhile ends the idle at once); a single call
    // after other work does not wait.
    std::string inkey();
    // Prints prompt and "? ", edits one line (printable bytes 32-255 echoed,
    // Backspace, Enter; no more than fits on the row), returns its value;
    // "Redo from start" on a comma or text after a closing quote. Ctrl+C:
    // "*Break*" and the end of the program.
    std::string inputLine(std::string_view prompt, bool keepCursorOnLine);
    // inputLine that Esc abandons: nothing then, the cursor left on the line.
    std::optional<std::string> inputLineOrEscape(std::string_view prompt, bool keepCursorOnLine);
    // Draws, then sleeps until a key is there (type-ahead first) and returns
    // it; never "". Every key counts, Ctrl+C too: it comes back as
    // keys::ctrlC for the caller to judge, not as a break. A lone Esc comes
    // back once escapeCutOff has passed without the rest of a sequence.
    std::string waitForKey();

    // The failure report: runs the failure guards, then shows "<message> in
    // module TS440CTL at address SSSS:OOOO", "Hit any key to return to system",
    // one key; then throws ProgramEnd with failureExitStatus and `diagnostic`
    // for stderr.
    [[noreturn]] void fatalFailure(std::string_view message, std::string diagnostic = {},
                                   SourcePlace where = SourcePlace::current());

    // A wait on the serial channel: draws, then sleeps `duration` while
    // collecting type-ahead. Ctrl+C typed meanwhile ends the program as a
    // break. SIGTERM/SIGHUP/SIGINT end it quietly (ProgramEnd with status
    // 128 + the signal and no report); so they do during every other wait.
    void pause(std::chrono::milliseconds duration);
    // The terminal's clock. Neither this nor screen() ends an inkey idle run.
    Terminal::Clock::time_point now();

    const Screen& screen() const { return screen_; }

private:
    std::string readInput(std::chrono::milliseconds atMost);
    std::optional<std::string> askLine(std::string_view prompt, bool keepCursorOnLine, bool escapeLeaves);
    // The typed line; nothing for Esc when `escapeLeaves`.
    std::optional<std::string> editLine(std::size_t room, bool escapeLeaves);
    [[noreturn]] void breakProgram();
    [[noreturn]] void endWithReport(int exitStatus, std::string diagnostic, std::string failure = {});

    Terminal& terminal_;
    Screen screen_;
    KeyDecoder decoder_;
    bool idleStreak_ = false;
    std::vector<FailureGuard*> failureGuards_;  // in registration order
};

// The value of a typed line: leading blanks skipped; a leading double quote
// takes the text up to the next quote; otherwise the text up to a comma or
// the end, trailing blanks removed. Nothing when anything but blanks follows
// the value (a comma, text after the closing quote): "Redo from start".
std::optional<std::string> inputValue(std::string_view line);

}  // namespace console
