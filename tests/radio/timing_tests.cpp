// The pauses as the README gives them: each figure it quotes is the one the
// program sleeps, so changing a pause in radio/timing.h without the README fails here.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "radio/timing.h"

namespace {

std::string ms(std::chrono::milliseconds pause) { return std::to_string(pause.count()) + " ms"; }

// The README with every run of blanks and line ends made one space, as it reads.
std::string readmeText() {
    std::ifstream file(TS440_README_PATH);
    std::ostringstream text;
    std::string word;
    while (file >> word) text << word << ' ';
    return text.str();
}

TEST(Pauses, TheReadmeQuotesThePauseStepsThatTheProgramSleeps) {
    const std::string readme = readmeText();
    ASSERT_FALSE(readme.empty()) << TS440_README_PATH;
    const std::string quoted[] = {
        "One pause step is " + ms(radio::pauseStep) + ", so the pauses are " + ms(radio::identifyPause) +
            " (identification), " + ms(radio::pollPause) + " (each live-display exchange), " + ms(radio::readPause) +
            " (each memory read) and " + ms(radio::writePause) + " (each memory write)",
        "(" + ms(radio::pollPause) + " in the live display, " + ms(radio::readPause) + " for each memory read, " +
            ms(radio::identifyPause) + " for identification)",
        "one cycle against its four pauses (4 × " + ms(radio::pollPause) + ")",
        "memory read-out against 110 × " + ms(radio::readPause),
        "loading against 110 × " + ms(radio::writePause) + " and the " + ms(radio::identifyPause) +
            " identity query after the writes",
        "110 × (" + ms(radio::readPause) + " pause",
        "against the " + ms(radio::pollPause) + " pause",
        "a grace of " + ms(radio::replyGrace),
    };
    for (const std::string& figure : quoted) {
        EXPECT_NE(readme.find(figure), std::string::npos) << figure;
    }
}

}  // namespace
