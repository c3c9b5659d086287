// SPDX-License-Identifier: GPL-3.0-or-later
// The real Terminal: the screen model drawn with ncursesw, keys read raw.
//
// Construction takes over the terminal (alternate screen, raw mode, no echo)
// and destruction gives it back exactly as it was, on every exit path. Cells
// are drawn as their CP437 glyphs in the default colours; ncurses sends only
// what changed. Input bytes are read straight from standard input with
// poll() and read() and left to the KeyDecoder, never to ncurses.
//
// Install the termination handlers (signals.h) before constructing, so that
// ncurses leaves SIGINT and SIGTERM to them.
#pragma once

#include <memory>

#include "console/terminal.h"

namespace console {

class NcursesTerminal : public Terminal {
public:
    // Throws std::system_error when standard input or output is not a
    // terminal or the terminal cannot be set up.
    NcursesTerminal();
    ~NcursesTerminal() override;
    NcursesTerminal(const NcursesTerminal&) = delete;
    NcursesTerminal& operator=(const NcursesTerminal&) = delete;

    // Shows the model at the top left, the cursor at the model's cursor
    // (pending column 81 shows in column 80). A terminal smaller than 80x25
    // shows a request to enlarge it instead, until it is large enough.
    // Throws std::system_error when the terminal cannot be written.
    void present(const Screen&) override;
    // Waits up to `atMost` for input bytes; returns early (possibly with
    // none) on a signal, redrawing after a resize. Throws std::system_error
    // when the terminal has gone away (end of input, EIO) or poll/read fail.
    std::string readInput(std::chrono::milliseconds atMost) override;
    Clock::time_point now() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace console
