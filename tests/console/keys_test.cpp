// SPDX-License-Identifier: GPL-3.0-or-later
// Key strings and the decoder: terminal byte sequences in, PC key strings out,
// with the time of arrival deciding what a lone Escape is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"

namespace {

using namespace std::chrono_literals;
using console::KeyClock;
using console::KeyDecoder;

// Feeds raw terminal bytes with made-up arrival times into a decoder and compares the key strings
// that come out. feedBytes hands over bytes with their time, takeKey gives the next key or nullopt
// when none is ready, and awaitingMore tells whether an unfinished sequence is held. Times are
// offsets from one fixed point and no clock is read, so the cut-off can be tested exactly. A key
// string is a single byte, or a NUL followed by a scan code.
const KeyClock::time_point start = KeyClock::time_point{} + 1h;

// The braces build a two-character string from a list. Parentheses would pick the
// count-and-character constructor, and a count of '\0' gives an empty string. extended(72) is NUL
// followed by 'H', which is the Up key.
std::string extended(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

// Every key the decoder gives for bytes that all arrived at `start`, asked
// for at `asked`.
std::vector<std::string> decode(std::string_view bytes, KeyClock::time_point asked = start) {
    // A new decoder for each call keeps held bytes of one case from reaching the next.
    KeyDecoder decoder;
    console::feedBytes(decoder, bytes, start);
    std::vector<std::string> keys;
    // nullopt ends the loop both when nothing is left and when an unfinished sequence is still
    // waiting, so bytes that wait show up as missing keys.
    while (auto next = console::takeKey(decoder, asked)) {
        keys.push_back(*next);
    }
    return keys;
}

TEST(KeyStrings, AltLettersAreThePcScanCodesInEitherCase) {
    const std::string letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
    // Runs parallel to the letters in keyboard order: ten from Q at 16, nine from A at 30, seven
    // from Z at 44. The jumps from 25 to 30 and from 38 to 44 fall between the keyboard rows, so a
    // code cannot be computed from the letter's place in the alphabet.
    const int scanCodes[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                             33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char upper = letters[i];
        const char lower = static_cast<char>(upper - 'A' + 'a');
        EXPECT_EQ(console::keys::alt(upper), extended(scanCodes[i])) << upper;
        EXPECT_EQ(console::keys::alt(lower), extended(scanCodes[i])) << lower;
    }
}

TEST(KeyStrings, TheTableMatchesAltAndFunction) {
    using namespace console::keys;
    // The named constants are compared with the functions first and with literal scan codes below,
    // so an error shared by a constant and its function still shows.
    EXPECT_EQ(alt('d'), altD);
    EXPECT_EQ(alt('M'), altM);
    EXPECT_EQ(alt('l'), altL);
    EXPECT_EQ(alt('X'), altX);
    EXPECT_EQ(alt('s'), altS);
    EXPECT_EQ(alt('f'), altF);
    EXPECT_EQ(altD, extended(32));
    EXPECT_EQ(altM, extended(50));
    EXPECT_EQ(altL, extended(38));
    EXPECT_EQ(altX, extended(45));
    EXPECT_EQ(altS, extended(31));
    EXPECT_EQ(up, extended(72));
    EXPECT_EQ(down, extended(80));
    EXPECT_EQ(function(1), f1);
    EXPECT_EQ(function(4), f4);
    for (int n = 1; n <= 10; ++n) {
        // F1 is 59 and F10 is 68, one unbroken run.
        EXPECT_EQ(function(n), extended(58 + n)) << "F" << n;
    }
}

TEST(KeyStrings, NoKeyForOtherLettersOrNumbers) {
    EXPECT_EQ(console::keys::alt('1'), "");
    EXPECT_EQ(console::keys::alt('['), "");
    // This char is negative where char is signed, which tests an argument outside the letters on
    // either side of the range.
    EXPECT_EQ(console::keys::alt('\xE9'), "");
    EXPECT_EQ(console::keys::function(0), "");
    EXPECT_EQ(console::keys::function(11), "");
}

// One input and the keys expected from it, in order. The name becomes the test's suffix, so
// GoogleTest needs it to be unique and free of spaces and punctuation.
struct DecodeCase {
    std::string name;
    std::string bytes;
    std::vector<std::string> keys;
};

// Printing the name alone keeps raw escape bytes out of the test log.
void PrintTo(const DecodeCase& shown, std::ostream* out) { *out << shown.name; }

class Decoder : public ::testing::TestWithParam<DecodeCase> {};

// Bytes arrive and keys are asked for at the same instant, so these cases cover what can be
// decided from the bytes alone, without the cut-off.
TEST_P(Decoder, MakesTheKeyStrings) { EXPECT_EQ(decode(GetParam().bytes), GetParam().keys); }

using K = std::vector<std::string>;
namespace k = console::keys;

// A hex escape takes in all hex digits after it, so "\x1b" and "d" are separate literals: "\x1bd"
// would be one oversized character. "\x1bo" needs no split, as 'o' is no hex digit. Modifiers are
// ignored, so "\x1b[1;5A" is plain Up. A typed UTF-8 character becomes its CP437 byte: C3 A9 is é,
// byte 0x82. In brokenSequenceKeepsTheRest, 0x03 cannot continue the sequence, so "\x1b[1" is
// dropped and the Ctrl-C survives.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decoder,
    ::testing::Values(
        DecodeCase{"printable", "a1 Z~", K{"a", "1", " ", "Z", "~"}}, DecodeCase{"enterCr", "\r", K{"\r"}},
        DecodeCase{"enterLf", "\n", K{"\r"}}, DecodeCase{"backspaceDel", "\x7f", K{"\b"}},
        DecodeCase{"backspaceBs", "\b", K{"\b"}}, DecodeCase{"tab", "\t", K{"\t"}},
        DecodeCase{"ctrlC", "\x03", K{"\x03"}}, DecodeCase{"ctrlA", "\x01", K{"\x01"}},
        DecodeCase{"altLower",
                   "\x1b"
                   "d",
                   K{std::string(k::altD)}},
        DecodeCase{"altUpper",
                   "\x1b"
                   "X",
                   K{std::string(k::altX)}},
        DecodeCase{"altLowerO", "\x1bo", K{k::alt('o')}}, DecodeCase{"upCsi", "\x1b[A", K{std::string(k::up)}},
        DecodeCase{"downCsi", "\x1b[B", K{std::string(k::down)}},
        DecodeCase{"rightCsi", "\x1b[C", K{std::string(k::right)}},
        DecodeCase{"leftCsi", "\x1b[D", K{std::string(k::left)}}, DecodeCase{"upSs3", "\x1bOA", K{std::string(k::up)}},
        DecodeCase{"downSs3", "\x1bOB", K{std::string(k::down)}},
        DecodeCase{"rightSs3", "\x1bOC", K{std::string(k::right)}},
        DecodeCase{"leftSs3", "\x1bOD", K{std::string(k::left)}},
        DecodeCase{"ctrlUp", "\x1b[1;5A", K{std::string(k::up)}},
        DecodeCase{"shiftDown", "\x1b[1;2B", K{std::string(k::down)}},
        DecodeCase{"homeCsi", "\x1b[H", K{std::string(k::home)}},
        DecodeCase{"endCsi", "\x1b[F", K{std::string(k::end)}},
        DecodeCase{"homeSs3", "\x1bOH", K{std::string(k::home)}},
        DecodeCase{"endSs3", "\x1bOF", K{std::string(k::end)}}, DecodeCase{"home1", "\x1b[1~", K{std::string(k::home)}},
        DecodeCase{"home7", "\x1b[7~", K{std::string(k::home)}}, DecodeCase{"end4", "\x1b[4~", K{std::string(k::end)}},
        DecodeCase{"end8", "\x1b[8~", K{std::string(k::end)}},
        DecodeCase{"insert", "\x1b[2~", K{std::string(k::insert)}},
        DecodeCase{"del", "\x1b[3~", K{std::string(k::del)}},
        DecodeCase{"ctrlDel", "\x1b[3;5~", K{std::string(k::del)}},
        DecodeCase{"pageUp", "\x1b[5~", K{std::string(k::pageUp)}},
        DecodeCase{"pageDown", "\x1b[6~", K{std::string(k::pageDown)}},
        DecodeCase{"f1Ss3", "\x1bOP", K{std::string(k::f1)}}, DecodeCase{"f2Ss3", "\x1bOQ", K{std::string(k::f2)}},
        DecodeCase{"f3Ss3", "\x1bOR", K{std::string(k::f3)}}, DecodeCase{"f4Ss3", "\x1bOS", K{std::string(k::f4)}},
        DecodeCase{"f1Tilde", "\x1b[11~", K{std::string(k::f1)}},
        DecodeCase{"f2Tilde", "\x1b[12~", K{std::string(k::f2)}},
        DecodeCase{"f3Tilde", "\x1b[13~", K{std::string(k::f3)}},
        DecodeCase{"f4Tilde", "\x1b[14~", K{std::string(k::f4)}},
        DecodeCase{"shiftF1", "\x1b[1;2P", K{std::string(k::f1)}},
        DecodeCase{"f1Linux", "\x1b[[A", K{std::string(k::f1)}},
        DecodeCase{"f2Linux", "\x1b[[B", K{std::string(k::f2)}},
        DecodeCase{"f3Linux", "\x1b[[C", K{std::string(k::f3)}},
        DecodeCase{"f4Linux", "\x1b[[D", K{std::string(k::f4)}},
        DecodeCase{"f5Linux", "\x1b[[E", K{std::string(k::f5)}}, DecodeCase{"f5", "\x1b[15~", K{k::function(5)}},
        DecodeCase{"f6", "\x1b[17~", K{k::function(6)}}, DecodeCase{"f7", "\x1b[18~", K{k::function(7)}},
        DecodeCase{"f8", "\x1b[19~", K{k::function(8)}}, DecodeCase{"f9", "\x1b[20~", K{k::function(9)}},
        DecodeCase{"f10", "\x1b[21~", K{k::function(10)}}, DecodeCase{"keypadEnter", "\x1bOM", K{"\r"}},
        DecodeCase{"keypadDigit", "\x1bOq\x1bOy", K{"1", "9"}},
        DecodeCase{"sequencesBackToBack", "\x1b[A\x1b[Bx\x1bOP",
                   K{std::string(k::up), std::string(k::down), "x", std::string(k::f1)}},
        DecodeCase{"escapeBeforeSequence", "\x1b\x1b[A", K{"\x1b", std::string(k::up)}},
        DecodeCase{"unknownTildeDropped", "\x1b[99~a", K{"a"}},
        DecodeCase{"pasteMarkDropped", "\x1b[200~12\x1b[201~", K{"1", "2"}},
        DecodeCase{"unknownFinalDropped", "\x1b[5Zb", K{"b"}},
        DecodeCase{"privateParameterDropped", "\x1b[?1;2cq", K{"q"}},
        DecodeCase{"intermediateDropped", "\x1b[1 qz", K{"z"}}, DecodeCase{"unknownSs3Dropped", "\x1bOzw", K{"w"}},
        DecodeCase{"escapeDigitDropped",
                   "\x1b"
                   "1x",
                   K{"x"}},
        DecodeCase{"brokenSequenceKeepsTheRest", "\x1b[1\x03", K{"\x03"}},
        DecodeCase{"utf8TwoBytes", "\xC3\xA9", K{"\x82"}}, DecodeCase{"utf8ThreeBytes", "\xE2\x94\x80", K{"\xC4"}},
        DecodeCase{"utf8Nbsp", "\xC2\xA0", K{"\xFF"}},
        DecodeCase{"utf8NoGlyphDropped",
                   "\xE2\x82\xAC"
                   "e",
                   K{"e"}},
        DecodeCase{"utf8FourBytesDropped",
                   "\xF0\x9F\x98\x80"
                   "e",
                   K{"e"}},
        DecodeCase{"utf8ControlGlyphDropped",
                   "\xE2\x99\xA5"
                   "e",
                   K{"e"}},  // ♥ is byte 3
        DecodeCase{"strayContinuationDropped",
                   "\x80"
                   "e",
                   K{"e"}},
        DecodeCase{"leadWithoutContinuation",
                   "\xC3"
                   "A",
                   K{"A"}},
        DecodeCase{"invalidLeadDropped",
                   "\xFF\xC0"
                   "e",
                   K{"e"}}),
    [](const auto& paramInfo) { return paramInfo.param.name; });

TEST(Decoder, LoneEscapeWaitsForTheCutOff) {
    EXPECT_EQ(decode("\x1b", start + 10ms), K{});
    EXPECT_EQ(decode("\x1b", start + 59ms), K{});
    // The cut-off itself already counts as expired, and the line above shows that it lies beyond
    // 59ms.
    EXPECT_EQ(decode("\x1b", start + console::escapeCutOff), K{"\x1b"});
}

TEST(Decoder, EscapeThenALaterLetterIsEscapeAndTheLetter) {
    KeyDecoder decoder;
    console::feedBytes(decoder, "\x1b", start);
    // Asking too early must leave the Escape in the decoder, since it is expected further down.
    EXPECT_EQ(console::takeKey(decoder, start + 5ms), std::nullopt);
    console::feedBytes(decoder, "x", start + 200ms);
    // Both bytes are held by now, yet the 200ms between their arrivals keeps them from being
    // joined to Alt-X. The gap decides, not the moment of asking.
    EXPECT_EQ(console::takeKey(decoder, start + 200ms), "\x1b");
    EXPECT_EQ(console::takeKey(decoder, start + 200ms), "x");
    EXPECT_EQ(console::takeKey(decoder, start + 200ms), std::nullopt);
}

TEST(Decoder, EscapeAndLetterInQuickSuccessionAreAlt) {
    KeyDecoder decoder;
    console::feedBytes(decoder, "\x1b", start);
    console::feedBytes(decoder, "m", start + 20ms);
    // The 20ms gap is below the cut-off, so the two bytes make one key, and it is ready as soon as
    // the letter is in.
    EXPECT_EQ(console::takeKey(decoder, start + 20ms), console::keys::altM);
}

TEST(Decoder, SequenceSplitAcrossReadsIsJoined) {
    KeyDecoder decoder;
    console::feedBytes(decoder, "\x1b[", start);
    EXPECT_TRUE(console::awaitingMore(decoder));
    EXPECT_EQ(console::takeKey(decoder, start + 1ms), std::nullopt);
    console::feedBytes(decoder, "1", start + 10ms);
    // The split falls inside the number: "1" and "5~" have to be read as 15, which is F5. Taken
    // alone, "\x1b[1~" would be Home and "\x1b[5~" Page Up.
    console::feedBytes(decoder, "5~", start + 20ms);
    EXPECT_EQ(console::takeKey(decoder, start + 20ms), console::keys::f5);
    EXPECT_FALSE(console::awaitingMore(decoder));
}

TEST(Decoder, Utf8SplitAcrossReadsIsJoined) {
    KeyDecoder decoder;
    console::feedBytes(decoder, "\xE2\x95", start);
    // E2 95 are the first two of the three bytes of U+2554, so no key may come out yet.
    EXPECT_EQ(console::takeKey(decoder, start), std::nullopt);
    console::feedBytes(decoder, "\x94", start + 1ms);
    EXPECT_EQ(console::takeKey(decoder, start + 1ms), "\xC9");  // ╔
}

TEST(Decoder, UnfinishedSequenceIsDroppedAfterTheCutOff) {
    KeyDecoder decoder;
    console::feedBytes(decoder, "\x1b[1;", start);
    // Unlike a lone Escape, a sequence cut short after its bracket yields no key at all when its
    // time is up.
    EXPECT_EQ(console::takeKey(decoder, start + console::escapeCutOff), std::nullopt);
    EXPECT_FALSE(console::awaitingMore(decoder));
    // Had the remains been kept, this letter would complete "\x1b[1;A" instead of coming out as
    // itself.
    console::feedBytes(decoder, "A", start + 1s);
    EXPECT_EQ(console::takeKey(decoder, start + 1s), "A");
}

TEST(Decoder, EscapeOAloneIsAltO) {
    // Escape and capital O are also the start of sequences such as "\x1bOA" for Up, so Alt-O can
    // be told apart only by waiting. Lower-case o starts no sequence, and its case in the table
    // resolves at once.
    EXPECT_EQ(decode("\x1bO", start + 1ms), K{});
    EXPECT_EQ(decode("\x1bO", start + console::escapeCutOff), K{console::keys::alt('O')});
}

TEST(Decoder, EndlessParameterRunIsDroppedWithoutWaiting) {
    KeyDecoder decoder;
    console::feedBytes(decoder, "\x1b[" + std::string(40, '1'), start);
    // No time has passed and no key was asked for, so it is the length of the run, 40 digits, that
    // makes the decoder give up.
    EXPECT_FALSE(console::awaitingMore(decoder));
    console::feedBytes(decoder, "k", start + 1ms);
    // The letter must not be swallowed as the final byte of the dropped run.
    EXPECT_EQ(console::takeKey(decoder, start + 1ms), "k");
    EXPECT_EQ(console::takeKey(decoder, start + 1ms), std::nullopt);
}

TEST(Decoder, EmptyReadDoesNotRestartTheCutOff) {
    KeyDecoder decoder;
    console::feedBytes(decoder, "\x1b", start);
    // If this empty read counted as an arrival, the Escape would be due 50ms later and the next
    // check would get nullopt.
    console::feedBytes(decoder, "", start + 50ms);
    EXPECT_EQ(console::takeKey(decoder, start + console::escapeCutOff), "\x1b");
}

TEST(Decoder, KeysComeOutInTheOrderTyped) {
    KeyDecoder decoder;
    console::feedBytes(decoder, "1", start);
    console::feedBytes(decoder, "\x1b[A", start + 1ms);
    console::feedBytes(decoder, "2", start + 2ms);
    // Nothing is taken until all three reads are in, so the decoder has to queue plain characters
    // and sequences in one order.
    EXPECT_EQ(console::takeKey(decoder, start + 2ms), "1");
    EXPECT_EQ(console::takeKey(decoder, start + 2ms), console::keys::up);
    EXPECT_EQ(console::takeKey(decoder, start + 2ms), "2");
}

}  // namespace
