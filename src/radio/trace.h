// The trace of the radio line (--trace FILE): every byte sent and received,
// with its time and direction, one exchange a line, e.g.
//   1200.0 drop "FB;"  1200.0 sent "IF;\r"  1500.0 recv "IF00014195000...;"
// Times are milliseconds since the link was made; events (open, close, and
// the failure that ended the line) have lines of their own. Bytes are escaped so the
// file never holds a control byte raw: printable ASCII stays, \ and " are
// \\ and \", CR LF TAB are \r \n \t, every other byte is \xHH.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace radio {

// Where trace lines go. A sink that cannot write throws std::system_error.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    // One whole line, without its line end.
    virtual void writeLine(std::string_view line) = 0;
    // The one line for the end of the program about lines that could not be
    // written ("trace t.fifo: 12 lines not written: its reader did not keep
    // up"); "" when every line was.
    virtual std::string lossReport() const { return {}; }
};

// Creates or empties a regular file, or opens a FIFO that has a reader, and
// writes the trace's header line. Its writes never block: a line that the
// FIFO's reader has no room for, or whose reader has closed it, is counted
// in lossReport() and the next line that goes out notes the gap
// ("# 12 lines not written here"); any other failure throws. Throws, before
// writing anything, std::runtime_error for a path that is no regular file or
// FIFO (it is not opened) and for a FIFO with no reader, std::system_error
// (with the system's reason) when it cannot open the file.
std::unique_ptr<TraceSink> openTraceFile(const std::string& path);

// The bytes as the trace shows them, between its quotes.
std::string escapeTraceBytes(std::string_view bytes);

// Collects the parts of one exchange and writes its line when it ends. With
// no sink every call does nothing. Times are given by the caller.
class TraceWriter {
public:
    using Time = std::chrono::nanoseconds;  // since the link was made

    explicit TraceWriter(TraceSink* sink) : sink_(sink) {}
    // Writes a line left open by a failure.
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    bool active() const { return sink_ != nullptr; }
    // A line of its own for an event, e.g. "open COM1 :4800,n,8,2".
    void event(Time at, std::string_view text);
    // Ends the line open (if any) and starts the next exchange's.
    void startExchange();
    void sent(Time at, std::string_view bytes);
    void received(Time at, std::string_view bytes);
    // Received but left from an earlier exchange, so dropped unread.
    void dropped(Time at, std::string_view bytes);
    // A status the radio sent on its own (auto-information), taken into the model.
    void pushed(Time at, std::string_view bytes);
    void endExchange();

private:
    void part(Time at, std::string_view direction, std::string_view bytes);

    TraceSink* sink_;
    std::string line_;
};

}  // namespace radio
