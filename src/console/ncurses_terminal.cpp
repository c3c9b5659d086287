// SPDX-License-Identifier: GPL-3.0-or-later
// The ncursesw backend: the only code that includes ncurses.
#include "console/ncurses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "console/glyphs.h"
#include "console/signals.h"

namespace console {

namespace {

constexpr std::string_view enlargeNotice = "Please enlarge the terminal to 80x25";
constexpr std::size_t readChunk = 256;
constexpr std::string_view setTermAdvice =
    "set TERM to your terminal's type, e.g. TERM=xterm-256color, TERM=linux or TERM=vt100";
// Used when the terminal reports no size (a serial console says 0x0) and
// LINES and COLUMNS name none.
constexpr int fallbackRows = screenRows;
constexpr int fallbackColumns = screenColumns;
constexpr char ctrlCByte = '\x03';

volatile std::sig_atomic_t resizePending = 0;

void recordResize(int) {
    resizePending = 1;
    wakeWaitsFromSignal();
}

[[noreturn]] void throwSystemError(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

void requireTerminal(int fd, const char* what) {
    if (isatty(fd) != 1) {
        throwSystemError(errno, what);
    }
}

// Box-drawing glyphs need a UTF-8 character type; when the environment names
// none, the C library's UTF-8 locale is used for characters only.
void selectUtf8Locale() {
    if (std::setlocale(LC_ALL, "") == nullptr) {
        std::setlocale(LC_ALL, "C");
    }
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");  // stays as it was when unavailable
    }
}

// The program draws by moving the cursor; a terminal that cannot would show
// one line of it at a time, so it is refused before ncurses starts.
std::string requireTermName() {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        throw std::runtime_error("TERM is not set: " + std::string(setTermAdvice));
    }
    return term;
}

[[noreturn]] void refuseTerminal(const std::string& term, std::string_view why) {
    throw std::runtime_error("the terminal TERM=" + term + " " + std::string(why) + ": " + std::string(setTermAdvice));
}

bool canAddressCursor() {
    const char* cup = tigetstr("cup");
    // tigetstr's (char*)-1 says "cup" is not a string capability; compared as a
    // number, so no pointer is made from an integer.
    return cup != nullptr && reinterpret_cast<std::intptr_t>(cup) != -1;
}

// A positive number from the environment, or `otherwise`.
int sizeFromEnvironment(const char* name, int otherwise) {
    const char* text = std::getenv(name);
    if (text == nullptr) return otherwise;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    const bool usable = end != text && *end == '\0' && value > 0 && value <= std::numeric_limits<short>::max();
    return usable ? static_cast<int>(value) : otherwise;
}

struct TerminalSize {
    int rows;
    int columns;
    bool reported;  // false: the terminal said 0x0 and the fallback is used
};

TerminalSize terminalSize() {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        throwSystemError(errno, "ioctl(TIOCGWINSZ)");
    }
    if (size.ws_row == 0 || size.ws_col == 0) {
        return {sizeFromEnvironment("LINES", fallbackRows), sizeFromEnvironment("COLUMNS", fallbackColumns), false};
    }
    return {size.ws_row, size.ws_col, true};
}

// Our own SIGWINCH handler, in place before ncurses starts so that ncurses
// leaves the signal to us; the previous action comes back at the end.
class ResizeHandler {
public:
    ResizeHandler() {
        struct sigaction action {};
        action.sa_handler = recordResize;
        action.sa_flags = 0;  // no SA_RESTART: a waiting poll returns to redraw
        if (sigemptyset(&action.sa_mask) != 0 || sigaction(SIGWINCH, &action, &previous_) != 0) {
            throwSystemError(errno, "sigaction(SIGWINCH)");
        }
    }
    // Nothing to be done in a destructor if this fails; it cannot with an
    // action sigaction itself handed out.
    ~ResizeHandler() { sigaction(SIGWINCH, &previous_, nullptr); }
    ResizeHandler(const ResizeHandler&) = delete;
    ResizeHandler& operator=(const ResizeHandler&) = delete;

private:
    struct sigaction previous_ {};
};

// One ncurses screen on standard output and input, in raw mode; endwin gives
// back the terminal modes and leaves the alternate screen.
class CursesSession {
public:
    CursesSession() : term_(prepareStart()), screen_(newterm(term_.c_str(), stdout, stdin)) {
        if (screen_ == nullptr) {
            refuseTerminal(term_, "is not known here");
        }
        if (!canAddressCursor()) {
            end();
            refuseTerminal(term_, "cannot address the cursor");
        }
        // Keys are read from fd 0 directly; ncurses must neither translate
        // nor look ahead at them, and must finish every update it starts.
        const bool ready = raw() != ERR && noecho() != ERR && nonl() != ERR && keypad(stdscr, FALSE) != ERR &&
                           typeahead(-1) != ERR && leaveok(stdscr, FALSE) != ERR && scrollok(stdscr, FALSE) != ERR;
        if (!ready) {
            end();
            throwSystemError(EIO, "cannot set the terminal modes");
        }
        curs_set(1);  // a terminal without a visible cursor setting is still usable
    }
    ~CursesSession() { end(); }
    CursesSession(const CursesSession&) = delete;
    CursesSession& operator=(const CursesSession&) = delete;

private:
    // TERM's value. A terminal that reports 0x0 would otherwise be sized from
    // its terminfo entry; ncurses takes LINES and COLUMNS before that.
    static std::string prepareStart() {
        std::string term = requireTermName();
        const TerminalSize size = terminalSize();
        if (!size.reported) {
            const std::string rows = std::to_string(size.rows);
            const std::string columns = std::to_string(size.columns);
            if (setenv("LINES", rows.c_str(), 1) != 0 || setenv("COLUMNS", columns.c_str(), 1) != 0) {
                throwSystemError(errno, "setenv(LINES, COLUMNS)");
            }
        }
        return term;
    }

    // endwin fails only when ncurses was never started; nothing to undo then.
    void end() {
        if (screen_ != nullptr) {
            endwin();
            delscreen(screen_);
            screen_ = nullptr;
        }
    }

    std::string term_;
    SCREEN* screen_;
};

bool largeEnough() { return LINES >= screenRows && COLS >= screenColumns; }

void drawModel(const Screen& model) {
    std::array<cchar_t, screenColumns + 1> cells{};
    for (int row = 0; row < screenRows; ++row) {
        for (int column = 0; column < screenColumns; ++column) {
            const auto byte = model.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
            const std::array<wchar_t, 2> glyph{static_cast<wchar_t>(glyphOf(byte)), L'\0'};
            setcchar(&cells[static_cast<std::size_t>(column)], glyph.data(), A_NORMAL, 0, nullptr);
        }
        // The _wchnstr form does not move the cursor, so the bottom-right
        // cell is written like any other.
        if (mvadd_wchnstr(row, 0, cells.data(), screenColumns) == ERR) {
            throwSystemError(EIO, "cannot draw the screen");
        }
    }
    const int cursorColumn = std::min(model.column, screenColumns);
    move(model.row - 1, cursorColumn - 1);
}

void drawNotice() {
    erase();
    const int width = std::min(static_cast<int>(enlargeNotice.size()), COLS);
    mvaddnstr(0, 0, enlargeNotice.data(), std::max(width, 0));
    move(0, 0);
}

void draw(const Screen& model) {
    if (largeEnough()) {
        drawModel(model);
    } else {
        drawNotice();
    }
    if (refresh() == ERR) {
        throwSystemError(EIO, "cannot update the terminal");
    }
}

// The terminal's new size, a cleared screen and the last model drawn again.
void handleResize(const Screen& model) {
    resizePending = 0;
    const TerminalSize size = terminalSize();
    if (resizeterm(size.rows, size.columns) == ERR || clear() == ERR) {
        throwSystemError(EIO, "cannot resize the terminal screen");
    }
    draw(model);
}

bool sameView(const Screen& a, const Screen& b) { return a.cells == b.cells && a.row == b.row && a.column == b.column; }

}  // namespace

struct NcursesTerminal::State {
    ResizeHandler resizeHandler;
    CursesSession session;
    Screen last;
    bool drawn = false;
};

NcursesTerminal::NcursesTerminal() {
    requireTerminal(STDIN_FILENO, "standard input is not a terminal");
    requireTerminal(STDOUT_FILENO, "standard output is not a terminal");
    selectUtf8Locale();
    state_ = std::make_unique<State>();
}

NcursesTerminal::~NcursesTerminal() = default;

void NcursesTerminal::present(const Screen& screen) {
    // Polling loops present on every poll; an unchanged model costs nothing.
    if (state_->drawn && resizePending == 0 && sameView(screen, state_->last)) {
        return;
    }
    state_->last = screen;
    if (resizePending != 0) {
        handleResize(state_->last);
    } else {
        draw(state_->last);
    }
    state_->drawn = true;
}

std::string NcursesTerminal::readInput(std::chrono::milliseconds atMost) {
    const auto timeout = static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(atMost.count(), 0, std::numeric_limits<int>::max()));
    // The signal wake-up beside the keyboard: a signal that lands before the
    // poll begins still ends it at once.
    std::array<pollfd, 2> watched{{{STDIN_FILENO, POLLIN, 0}, {signalWakeDescriptor(), POLLIN, 0}}};
    const nfds_t watchedCount = watched[1].fd >= 0 ? 2 : 1;
    const int ready = poll(watched.data(), watchedCount, timeout);
    if (ready < 0 && errno != EINTR) {
        throwSystemError(errno, "poll(terminal)");
    }
    if (ready > 0 && watchedCount == 2 && (watched[1].revents & POLLIN) != 0) {
        drainSignalWake();
    }
    std::string bytes;
    if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        std::array<char, readChunk> buffer{};
        const ssize_t count = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (count == 0) {
            throwSystemError(EIO, "the terminal has gone away");
        }
        if (count < 0 && errno != EINTR && errno != EAGAIN) {
            throwSystemError(errno, "read(terminal)");
        }
        if (count > 0) {
            bytes.assign(buffer.data(), static_cast<std::size_t>(count));
        }
    }
    if (resizePending != 0) {
        handleResize(state_->last);
    }
    // Keys typed at the notice would act on a screen nobody sees; only a
    // break gets through.
    if (!largeEnough()) {
        std::erase_if(bytes, [](char byte) { return byte != ctrlCByte; });
    }
    return bytes;
}

Terminal::Clock::time_point NcursesTerminal::now() { return Clock::now(); }

}  // namespace console
