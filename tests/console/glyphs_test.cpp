// SPDX-License-Identifier: GPL-3.0-or-later
// The CP437 glyph table: the screens' box and arrow glyphs, a one-to-one
// table, no control characters reaching the terminal, UTF-8 text.
#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <set>

#include "console/glyphs.h"

namespace {

// Pins the mapping between bytes and code points from both sides: glyphOf turns a byte into a code
// point, cp437Of turns it back or gives -1, and toUtf8 applies the mapping to a run of bytes.
// Chosen pairs go through a parameterised test, and loops over the byte range cover the rest. Byte
// 0 stands apart: it shows as a blank, as byte 32 does, so it cannot come back.
struct GlyphCase {
    unsigned char byte;
    char32_t glyph;
};

// Shows a failing pair readably, for example "byte 201 -> U+2554". The cast makes the byte print
// as a number instead of a character, and std::dec at the end is needed because std::hex stays set
// on the stream.
void PrintTo(const GlyphCase& shown, std::ostream* out) {
    *out << "byte " << static_cast<unsigned>(shown.byte) << " -> U+" << std::hex << std::uppercase << std::setw(4)
         << std::setfill('0') << static_cast<std::uint32_t>(shown.glyph) << std::dec;
}

class Glyph : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(Glyph, ByteShowsAsItsCodePage437Glyph) {
    EXPECT_EQ(console::glyphOf(GetParam().byte), GetParam().glyph);
    EXPECT_EQ(console::cp437Of(GetParam().glyph), GetParam().byte);
}

// The box-drawing characters and arrows the screens draw, and a few others
// from each part of the table.
INSTANTIATE_TEST_SUITE_P(
    Cases, Glyph,
    ::testing::Values(GlyphCase{201, U'╔'}, GlyphCase{205, U'═'}, GlyphCase{187, U'╗'}, GlyphCase{186, U'║'},
                      GlyphCase{204, U'╠'}, GlyphCase{185, U'╣'}, GlyphCase{209, U'╤'}, GlyphCase{207, U'╧'},
                      GlyphCase{179, U'│'}, GlyphCase{199, U'╟'}, GlyphCase{196, U'─'}, GlyphCase{197, U'┼'},
                      GlyphCase{182, U'╢'}, GlyphCase{200, U'╚'}, GlyphCase{188, U'╝'}, GlyphCase{24, U'↑'},
                      GlyphCase{25, U'↓'}, GlyphCase{26, U'→'}, GlyphCase{27, U'←'}, GlyphCase{1, U'☺'},
                      GlyphCase{2, U'☻'}, GlyphCase{28, U'∟'}, GlyphCase{29, U'↔'}, GlyphCase{30, U'▲'},
                      GlyphCase{31, U'▼'}, GlyphCase{127, U'⌂'}, GlyphCase{128, U'Ç'}, GlyphCase{130, U'é'},
                      GlyphCase{158, U'₧'}, GlyphCase{169, U'⌐'}, GlyphCase{176, U'░'}, GlyphCase{219, U'█'},
                      GlyphCase{224, U'α'}, GlyphCase{225, U'ß'}, GlyphCase{230, U'µ'}, GlyphCase{249, U'∙'},
                      GlyphCase{250, U'·'}, GlyphCase{254, U'■'}, GlyphCase{255, U'\u00A0'}, GlyphCase{'A', U'A'},
                      GlyphCase{'~', U'~'}, GlyphCase{' ', U' '}));

TEST(Glyphs, ByteZeroShowsBlank) { EXPECT_EQ(console::glyphOf(0), U' '); }

// A slip in the table (a glyph given twice) shows up as a byte that does not
// come back.
TEST(Glyphs, EveryByteFrom1To255HasItsOwnGlyph) {
    // insert() reports false for a glyph already seen. Byte 0 is left out because its blank would
    // collide with byte 32.
    std::set<char32_t> seen;
    for (int byte = 1; byte < 256; ++byte) {
        const char32_t glyph = console::glyphOf(static_cast<unsigned char>(byte));
        EXPECT_TRUE(seen.insert(glyph).second) << "byte " << byte;
        EXPECT_EQ(console::cp437Of(glyph), byte) << "byte " << byte;
    }
}

TEST(Glyphs, NoByteReachesTheTerminalAsAControlCharacter) {
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t glyph = console::glyphOf(static_cast<unsigned char>(byte));
        EXPECT_GE(glyph, U' ') << "byte " << byte;
        // U+007F is DEL and U+0080 to U+009F are the C1 controls. U+00A0, the glyph of byte 255,
        // is the first code point allowed after them.
        EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << "byte " << byte;
    }
}

TEST(Glyphs, CodePointsWithoutAByteHaveNone) {
    EXPECT_EQ(console::cp437Of(U'€'), -1);
    // The value 0xC0 would fit in a byte, so this fails if the code point were merely narrowed
    // instead of looked up.
    EXPECT_EQ(console::cp437Of(U'\u00C0'), -1);  // À
    EXPECT_EQ(console::cp437Of(U'\U0001F600'), -1);
}

TEST(Glyphs, Utf8TextOfARow) {
    EXPECT_EQ(console::toUtf8("\xC9\xCD\xCD\xBB"), "╔══╗");
    EXPECT_EQ(console::toUtf8("\x18 Up \x19 Down"), "↑ Up ↓ Down");
    EXPECT_EQ(console::toUtf8("14.250.00 USB"), "14.250.00 USB");
    // The explicit length is needed because a view built from the pointer alone would end at the
    // leading NUL.
    EXPECT_EQ(console::toUtf8(std::string_view("\0\x01", 2)), " ☺");
    EXPECT_EQ(console::toUtf8("\xFF"), "\xC2\xA0");
    EXPECT_EQ(console::toUtf8(""), "");
}

}  // namespace
