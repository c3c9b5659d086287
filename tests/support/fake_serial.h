// SPDX-License-Identifier: GPL-3.0-or-later
// A SerialPort and PortOpener for tests: records the wire, scripts the
// radio's bytes and the modem lines, and can fail like a device.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "radio/serial_port.h"

namespace support {

// Shared between the test and the port it opened (the port may be closed).
struct FakeLine {
    std::string wire;      // every byte written, in order
    std::string incoming;  // bytes waiting to be read
    radio::ModemStatus modem{true, true};
    radio::LineErrors errors;             // reported once by takeLineErrors
    bool gone = false;                    // every operation throws PortFault
    std::size_t transmitRoom = 1u << 20;  // bytes write() still accepts
    // Called on each write with the bytes taken, so a test radio can answer.
    std::function<void(FakeLine&, const std::string&)> onWrite;
    std::vector<radio::LineSettings> opens;  // settings of every open
    int drains = 0;
    int releases = 0;
    bool open = false;
};

// A radio on the line that answers each whole command line (without its
// CR) at once, from the table; other lines get no answer. Sets onWrite.
void answerAtOnce(FakeLine& line, std::map<std::string, std::string> answers);

class FakeOpener : public radio::PortOpener {
public:
    explicit FakeOpener(std::shared_ptr<FakeLine> line);
    radio::OpenResult open(std::string_view portName, const radio::LineSettings&) override;

    // Makes the next opens fail like this (problem none: succeed).
    std::optional<radio::OpenFailure> failure;
    std::vector<std::string> portNames;

private:
    std::shared_ptr<FakeLine> line_;
};

}  // namespace support
