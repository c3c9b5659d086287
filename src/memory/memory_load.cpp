/*
 * Turns one stored record into a single radio write command, whatever else the record holds.
 */
#include "memory/memory_load.h"

#include <string>

#include "radio/protocol.h"

namespace memory {
namespace {

constexpr char commandEnd = ';';
constexpr char lastControl = '\x1F';
constexpr char deleteCode = '\x7F';

bool isControl(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return code <= static_cast<unsigned char>(lastControl) || byte == deleteCode;
}

}  // namespace

std::string memoryWriteLine(std::string_view record) {
    std::string body = radio::piece(record, radio::memoryReply::body);
    const std::size_t end = body.find(commandEnd);
    // The cut comes before the control bytes go, because erasing them would shift the position in
    // end.
    if (end != std::string::npos) body.erase(end + 1);
    std::erase_if(body, isControl);
    // A record without a ';', even an empty one, gets its terminator here.
    if (end == std::string::npos) body += commandEnd;
    return radio::command::memoryWrite(body);
}

}  // namespace memory
