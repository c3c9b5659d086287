// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/memory_record.h"

namespace memory {
namespace {

// Reads fields by moving one shared cursor forward, and builds the quoted form for writing. The
// reader passes a byte-order mark and blanks, then the first byte picks the quoted or the unquoted
// path; both also take a separator that follows, so the next call starts at the next field.
constexpr char quote = '"';
constexpr char blank = ' ';
constexpr char comma = ',';
constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char endOfFile = '\x1A';
constexpr char nul = '\0';
constexpr std::string_view recordEnd = "\r\n";
// Editors on other systems put this before the first line.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool atEnd(const MemoryFileCursor& cursor) {
    // The cursor stays on 0x1A, so further reads keep returning nothing. The size test comes first
    // because a byte may only be looked at inside the view.
    return cursor.next >= cursor.bytes.size() || cursor.bytes[cursor.next] == endOfFile;
}

char current(const MemoryFileCursor& cursor) { return cursor.bytes[cursor.next]; }

void skipBlanks(MemoryFileCursor& cursor) {
    while (!atEnd(cursor) && current(cursor) == blank) ++cursor.next;
}

// CR LF, a lone CR or a lone LF (a file edited on Linux) ends a line.
bool atLineEnd(const MemoryFileCursor& cursor) {
    return !atEnd(cursor) && (current(cursor) == carriageReturn || current(cursor) == lineFeed);
}

void consumeLineEnd(MemoryFileCursor& cursor) {
    const bool carriageReturnFirst = current(cursor) == carriageReturn;
    ++cursor.next;
    // CR LF counts as one end; taking the CR alone would leave the LF to be read as an extra empty
    // field.
    if (carriageReturnFirst && !atEnd(cursor) && current(cursor) == lineFeed) ++cursor.next;
}

std::string readQuoted(MemoryFileCursor& cursor) {
    std::string text;
    ++cursor.next;  // the opening quote
    while (!atEnd(cursor) && current(cursor) != quote) {
        if (current(cursor) != nul) text.push_back(current(cursor));
        ++cursor.next;
    }
    if (!atEnd(cursor)) {
        ++cursor.next;  // the closing quote
        skipBlanks(cursor);
        if (!atEnd(cursor) && current(cursor) == comma) {
            ++cursor.next;
        } else if (atLineEnd(cursor)) {
            consumeLineEnd(cursor);
        }
        // Any other byte begins the next field and stays unread.
    }
    return text;
}

std::string readUnquoted(MemoryFileCursor& cursor) {
    std::string text;
    while (!atEnd(cursor) && current(cursor) != comma && !atLineEnd(cursor)) {
        text.push_back(current(cursor));
        ++cursor.next;
    }
    if (!atEnd(cursor) && current(cursor) == comma) {
        ++cursor.next;
    } else if (!atEnd(cursor)) {
        consumeLineEnd(cursor);
    }
    const std::size_t kept = text.find_last_not_of(blank);
    // A field holding nothing, as between two commas, gives npos and is erased from 0.
    text.erase(kept == std::string::npos ? 0 : kept + 1);
    return text;
}

}  // namespace

std::optional<std::string> readMemoryRecord(MemoryFileCursor& cursor) {
    // Left in place, the mark would hide an opening quote and send the first record down the
    // unquoted path.
    if (cursor.next == 0 && cursor.bytes.starts_with(byteOrderMark)) cursor.next = byteOrderMark.size();
    skipBlanks(cursor);
    std::optional<std::string> text;
    // An empty field still gives a text of length 0; no value at all means the end.
    if (!atEnd(cursor)) text = current(cursor) == quote ? readQuoted(cursor) : readUnquoted(cursor);
    return text;
}

bool isControlByte(char byte) {
    constexpr unsigned char lastControl = 0x1F;
    constexpr unsigned char deleteCode = 0x7F;
    // Where char is signed, 0xC4 would be -60 and pass as a control byte; as unsigned it is 196.
    const auto code = static_cast<unsigned char>(byte);
    return code <= lastControl || code == deleteCode;
}

std::string memoryRecord(std::string_view text) {
    std::string record(1, quote);
    for (const char byte : text) {
        if (byte != quote && byte != endOfFile && byte != nul) record.push_back(byte);
    }
    record.push_back(quote);
    record.append(recordEnd);
    return record;
}

}  // namespace memory
