// SPDX-License-Identifier: GPL-3.0-or-later
// The pauses as the documents give them: each figure they quote is the one the
// program sleeps, so changing a pause in radio/timing.h without the documents
// fails here. Each figure is looked for in the document that is its home.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "radio/timing.h"

namespace {

std::string ms(std::chrono::milliseconds pause) { return std::to_string(pause.count()) + " ms"; }

// A document of the source tree with every run of blanks and line ends made
// one space, as it reads.
std::string documentText(const std::string& path) {
    std::ifstream file(TS440_SOURCE_DIR "/" + path);
    std::ostringstream text;
    std::string word;
    while (file >> word) text << word << ' ';
    return text.str();
}

TEST(Pauses, TheDocumentsQuoteThePauseStepsThatTheProgramSleeps) {
    const std::string figures = "bench/README.md";
    const std::string slowLinks = "doc/guide/slow-links.md";
    const std::string faults = "tests/README.md";
    const struct {
        std::string home;
        std::string figure;
    } quoted[] = {
        {figures, "One pause step is " + ms(radio::pauseStep) + ", so the pauses are " + ms(radio::identifyPause) +
                      " (identification), " + ms(radio::pollPause) + " (each live-display exchange), " +
                      ms(radio::readPause) + " (each memory read) and " + ms(radio::writePause) +
                      " (each memory write)"},
        {slowLinks, "(" + ms(radio::pollPause) + " in the live display, " + ms(radio::readPause) +
                        " for each memory read, " + ms(radio::identifyPause) + " for identification)"},
        {figures, "one cycle against its four pauses (4 × " + ms(radio::pollPause) + ")"},
        {figures, "memory read-out against 110 × " + ms(radio::readPause)},
        {figures, "loading against 110 × " + ms(radio::writePause) + " and the " + ms(radio::identifyPause) +
                      " identity query after the writes"},
        {figures, "110 × (" + ms(radio::readPause) + " pause"},
        {faults, "against the " + ms(radio::pollPause) + " pause"},
        {slowLinks, "a grace of " + ms(radio::replyGrace)},
    };
    for (const auto& [home, figure] : quoted) {
        const std::string text = documentText(home);
        ASSERT_FALSE(text.empty()) << home;
        EXPECT_NE(text.find(figure), std::string::npos) << home << ": " << figure;
    }
}

}  // namespace
