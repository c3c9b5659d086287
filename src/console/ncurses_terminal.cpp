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
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

#include "console/glyphs.h"

namespace console {

namespace {

constexpr std::string_view enlargeNotice = "Please enlarge the terminal to 80x25";
constexpr std::size_t readChunk = 256;

volatile std::sig_atomic_t resizePending = 0;

void recordResize(int) { resizePending = 1; }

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
    CursesSession() : screen_(newterm(nullptr, stdout, stdin)) {
        if (screen_ == nullptr) {
            throwSystemError(ENOTTY, "cannot start the terminal screen (is TERM set?)");
        }
        // Keys are read from fd 0 directly; ncurses must neither translate
        // nor look ahead at them, and must finish every update it starts.
        const bool ready = raw() != ERR && noecho() != ERR && nonl() != ERR &&
                           keypad(stdscr, FALSE) != ERR && typeahead(-1) != ERR &&
                           leaveok(stdscr, FALSE) != ERR && scrollok(stdscr, FALSE) != ERR;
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
    // endwin fails only when ncurses was never started; nothing to undo then.
    void end() {
        if (screen_ != nullptr) {
            endwin();
            delscreen(screen_);
            screen_ = nullptr;
        }
    }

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
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        throwSystemError(errno, "ioctl(TIOCGWINSZ)");
    }
    if (resizeterm(size.ws_row, size.ws_col) == ERR || clear() == ERR) {
        throwSystemError(EIO, "cannot resize the terminal screen");
    }
    draw(model);
}

bool sameView(const Screen& a, const Screen& b) {
    return a.cells == b.cells && a.row == b.row && a.column == b.column;
}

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
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, timeout);
    if (ready < 0 && errno != EINTR) {
        throwSystemError(errno, "poll(terminal)");
    }
    std::string bytes;
    if (ready > 0) {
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
    return bytes;
}

Terminal::Clock::time_point NcursesTerminal::now() { return Clock::now(); }

}  // namespace console
