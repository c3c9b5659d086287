// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted serial port: everything happens on the shared FakeLine.
#include "support/fake_serial.h"

#include <algorithm>
#include <utility>

namespace support {

namespace {

// Simulates a serial port whose state lives in a FakeLine shared with the test. Opening creates a
// port on that line; written bytes go to the wire record and then to onWrite, which may queue a
// reply for later reads. Shared ownership lets the test inspect the line after the port is
// destroyed. Port operations check for a lost device before they touch anything.
class FakePort : public radio::SerialPort {
public:
    explicit FakePort(std::shared_ptr<FakeLine> line) : line_(std::move(line)) { line_->open = true; }
    ~FakePort() override {
        // Does not check for a lost device, so closing a dead port still counts as a release and
        // never throws.
        ++line_->releases;
        line_->open = false;
    }
    // A copy would count a second release and mark the line closed while the other port still used
    // it.
    FakePort(const FakePort&) = delete;
    FakePort& operator=(const FakePort&) = delete;

    radio::ModemStatus modemStatus() override {
        failIfGone();
        return line_->modem;
    }

    std::size_t write(std::string_view bytes) override {
        failIfGone();
        // A write may be short: with room for 3, ten bytes return 3 and the caller keeps the other
        // seven.
        const std::size_t count = std::min(bytes.size(), line_->transmitRoom);
        if (count == 0) {
            return 0;
        }
        const std::string taken(bytes.substr(0, count));
        // Room and wire are updated before the callback, so onWrite sees the line as it stands
        // after this write.
        line_->transmitRoom -= count;
        line_->wire += taken;
        if (line_->onWrite) {
            line_->onWrite(*line_, taken);
        }
        return count;
    }

    std::size_t pendingInput() override {
        failIfGone();
        return line_->incoming.size();
    }

    std::string read(std::size_t count) override {
        failIfGone();
        const std::size_t taken = std::min(count, line_->incoming.size());
        std::string bytes = line_->incoming.substr(0, taken);
        line_->incoming.erase(0, taken);
        return bytes;
    }

    radio::LineErrors takeLineErrors() override {
        failIfGone();
        // Resetting the stored errors makes a second call report none.
        return std::exchange(line_->errors, {});
    }

    void drain() override {
        failIfGone();
        ++line_->drains;
    }

private:
    void failIfGone() const {
        if (line_->gone) {
            throw radio::PortFault("fake port: Input/output error");
        }
    }

    std::shared_ptr<FakeLine> line_;
};

}  // namespace

FakeOpener::FakeOpener(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}

radio::OpenResult FakeOpener::open(std::string_view portName, const radio::LineSettings& settings) {
    // Recorded before any refusal, so failed attempts are listed here but not in the line's opens.
    portNames.emplace_back(portName);
    if (failure) {
        return *failure;
    }
    // Like the real device, held by one opening at a time.
    if (line_->open) {
        return radio::OpenFailure{radio::OpenProblem::busy, "fake port", ""};
    }
    line_->opens.push_back(settings);
    return std::unique_ptr<radio::SerialPort>(std::make_unique<FakePort>(line_));
}

void answerAtOnce(FakeLine& line, std::map<std::string, std::string> answers) {
    // The lambda keeps its own partial line between writes, hence mutable: "ID" and then ";\r"
    // still match "ID;".
    line.onWrite = [answers = std::move(answers), lineSoFar = std::string()](FakeLine& l,
                                                                             const std::string& bytes) mutable {
        lineSoFar += bytes;
        const std::size_t end = lineSoFar.find('\r');
        if (end == std::string::npos) return;
        const auto answer = answers.find(lineSoFar.substr(0, end));
        if (answer != answers.end()) l.incoming += answer->second;
        // Unknown lines are removed too, with their CR; otherwise they would run into the next
        // command.
        lineSoFar.erase(0, end + 1);
    };
}

}  // namespace support
