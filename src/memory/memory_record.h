// SPDX-License-Identifier: GPL-3.0-or-later
// Records of the memory file, as pure code over bytes: no file, no screen.
//
// A record is a quoted text and CR LF. Reading is a cursor that walks the
// file's bytes one field at a time, so it can be driven by anything (the
// loading screen, a fuzzer); writing drops the bytes the format cannot carry.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace memory {

// The bytes of a whole file and how far reading has got. The viewed bytes
// must outlive the cursor.
struct MemoryFileCursor {
    std::string_view bytes;
    std::size_t next = 0;
};

// The next field's text, or nothing when the file ends before any byte of
// it (blanks aside). Byte 0x1A is the end of the file; a UTF-8 byte-order
// mark before the first field is skipped. A line ends with CR LF, CR or LF
// alike. Quoted: the bytes up to the next quote (CR, LF and commas kept, 0x00
// dropped), then blanks and one comma or line end. Unquoted: up to a comma or
// a line end, trailing blanks removed. Every field that is read consumes at
// least one byte.
std::optional<std::string> readMemoryRecord(MemoryFileCursor&);

// True for the control bytes 0x00-0x1F and 0x7F, which neither a memory
// write nor the file keeps: on a terminal they would act, not show.
bool isControlByte(char byte);

// One record as the file holds it: quote, text, quote, CR LF. The bytes
// 0x22, 0x1A and 0x00 are left out, so the record reads back as one text.
std::string memoryRecord(std::string_view text);

}  // namespace memory
