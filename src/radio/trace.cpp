// SPDX-License-Identifier: GPL-3.0-or-later
// Formatting the trace lines of the radio line.
#include "radio/trace.h"

#include "console/hex.h"

#include <cstdio>

namespace radio {

namespace {

constexpr std::string_view partGap = "  ";

// One decimal, rounded: 1234560000 ns is 1234.56 ms and gives "1234.6".
std::string milliseconds(TraceWriter::Time at) {
    char text[32];
    const double ms = std::chrono::duration<double, std::milli>(at).count();
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

}  // namespace

std::string escapeTraceBytes(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        // Plain char may be signed: as unsigned, byte 0xE9 is 233 and not -23.
        const auto code = static_cast<unsigned char>(byte);
        switch (byte) {
        // Each continue moves on to the next byte; falling through to the range test would append
        // the backslash or quote a second time.
        case '\\': text += "\\\\"; continue;
        case '"': text += "\\\""; continue;
        case '\r': text += "\\r"; continue;
        case '\n': text += "\\n"; continue;
        case '\t': text += "\\t"; continue;
        default: break;
        }
        if (code >= 0x20 && code < 0x7F) {
            text += byte;
        } else {
            text += console::escapedByte(code);
        }
    }
    return text;
}

// An exception leaving a destructor would end the program, so a throwing writeLine is swallowed
// here.
TraceWriter::~TraceWriter() {
    try {
        endExchange();
    } catch (...) {
        // A sink failing while the link is being taken down has nothing left to report to.
    }
}

void TraceWriter::event(Time at, std::string_view text) {
    if (!sink_) return;
    // The open exchange goes out first, keeping the lines in the order of the calls.
    endExchange();
    sink_->writeLine(milliseconds(at) + " " + std::string(text));
}

void TraceWriter::startExchange() { endExchange(); }

void TraceWriter::sent(Time at, std::string_view bytes) { part(at, "sent", bytes); }

void TraceWriter::received(Time at, std::string_view bytes) { part(at, "recv", bytes); }

void TraceWriter::dropped(Time at, std::string_view bytes) { part(at, "drop", bytes); }

void TraceWriter::pushed(Time at, std::string_view bytes) { part(at, "push", bytes); }

void TraceWriter::endExchange() {
    if (!sink_ || line_.empty()) return;
    // Emptied before the write: if the sink throws, neither the next call nor the destructor tries
    // this line again.
    const std::string line = std::move(line_);
    line_.clear();
    sink_->writeLine(line);
}

void TraceWriter::part(Time at, std::string_view direction, std::string_view bytes) {
    // Empty bytes add nothing, so an empty line_ means no exchange is open.
    if (!sink_ || bytes.empty()) return;
    if (!line_.empty()) line_ += partGap;
    line_ += milliseconds(at) + " " + std::string(direction) + " \"" + escapeTraceBytes(bytes) + "\"";
}

}  // namespace radio
