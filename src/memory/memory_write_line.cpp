// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/memory_write_line.h"

#include <string>

#include "memory/memory_record.h"
#include "radio/protocol.h"

namespace memory {
namespace {

// Cuts a record down to one command body with a single ";" at its end, then wraps it as a memory
// write.
constexpr char commandEnd = ';';

}  // namespace

std::string memoryWriteLine(std::string_view record) {
    std::string body = radio::piece(record, radio::memoryReply::body);
    const std::size_t end = body.find(commandEnd);
    if (end != std::string::npos) body.erase(end + 1);
    // Stripping cannot remove a ";", so the earlier search still tells whether one must be added.
    std::erase_if(body, isControlByte);
    if (end == std::string::npos) body += commandEnd;
    return radio::command::memoryWrite(body);
}

}  // namespace memory
