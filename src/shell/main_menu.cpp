// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/main_menu.h"

#include <string>
#include <string_view>

#include "console/keys.h"
#include "display/live_display.h"
#include "memory/memory_display_screen.h"
#include "memory/memory_load_screen.h"

namespace shell {
namespace {

// Paints a fixed menu, then loops on key presses and hands the console and the radio link to one
// screen at a time. Each screen runs to its end inside the loop, so the menu is painted again once
// it returns. Alt X clears the screen and returns to the caller; an exception from a screen passes
// straight through, as nothing here catches it.
struct MenuLine {
    int row;
    int column;
    std::string_view text;
};
constexpr MenuLine menuLines[] = {
    {2, 20, "Kenwood TS-440S Computer Control Program"},
    {3, 28, "ts440ctl for Linux, 2026"},
    {6, 28, "ALT D for Display"},
    {8, 28, "ALT M for Memory Display"},
    {10, 28, "ALT L to Load Memories into Radio"},
    {23, 28, "ALT X to Exit to Dos"},
};

// Starts from a cleared screen, so it can be called over whatever a screen left behind. Each entry
// carries its own position, so the order of the table does not matter.
void drawMenu(console::Console& console) {
    console.cls();
    for (const MenuLine& line : menuLines) {
        console.locate(line.row, line.column);
        console.printLine(line.text);
    }
}

}  // namespace

void runMainMenu(console::Console& console, radio::RadioLine& link, memory::FileStore& files) {
    drawMenu(console);
    for (;;) {
        const std::string menuKey = console.waitForKey();
        if (menuKey == console::keys::altX) {
            console.cls();
            return;
        }
        if (menuKey == console::keys::altD) {
            display::runLiveDisplay(console, link);
        } else if (menuKey == console::keys::altM) {
            memory::runMemoryDisplay(console, link, files);
        } else if (menuKey == console::keys::altL) {
            memory::runMemoryLoad(console, link, files);
        } else {
            continue;  // any other key: no redraw
        }
        drawMenu(console);
    }
}

}  // namespace shell
