// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the memory file reader: 110 reads or until the
// file runs out, each read consuming input and staying inside it. The same
// bytes, cut into texts and written as records, must read back as those
// texts without the bytes a record cannot carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory_record.h"

namespace {

constexpr int recordsPerFile = 110;

void require(bool condition) {
    if (!condition) std::abort();
}

void readLikeTheLoader(std::string_view bytes) {
    memory::MemoryFileCursor cursor{bytes};
    for (int record = 0; record < recordsPerFile; ++record) {
        const std::size_t before = cursor.next;
        const auto text = memory::readMemoryRecord(cursor);
        require(cursor.next <= bytes.size());
        if (!text) break;
        require(cursor.next > before);
        require(text->size() <= cursor.next - before);
    }
}

std::string withoutUnwritable(std::string_view text) {
    std::string kept;
    for (const char byte : text) {
        if (byte != '"' && byte != '\x1A' && byte != '\0') kept.push_back(byte);
    }
    return kept;
}

// Texts cut at the byte 0xFF, at most 110 of them.
void writeAndReadBack(std::string_view bytes) {
    std::vector<std::string_view> texts;
    while (texts.size() < recordsPerFile && !bytes.empty()) {
        const std::size_t cut = bytes.find('\xFF');
        texts.push_back(bytes.substr(0, cut));
        bytes.remove_prefix(cut == std::string_view::npos ? bytes.size() : cut + 1);
    }
    std::string file;
    for (const auto text : texts) file += memory::memoryRecord(text);
    memory::MemoryFileCursor cursor{file};
    for (const auto text : texts) {
        const auto read = memory::readMemoryRecord(cursor);
        require(read.has_value() && *read == withoutUnwritable(text));
    }
    require(!memory::readMemoryRecord(cursor).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    readLikeTheLoader(bytes);
    writeAndReadBack(bytes);
    return 0;
}
