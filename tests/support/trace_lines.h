// SPDX-License-Identifier: GPL-3.0-or-later
// A trace sink that keeps every line the link writes, for tests to read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "radio/trace.h"

namespace support {

class TraceLines : public radio::TraceSink {
public:
    void writeLine(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

}  // namespace support
