// SPDX-License-Identifier: GPL-3.0-or-later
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

// Where trace lines go. Writing never throws: a line that cannot be written
// is lost, counted, and noted at the next line that goes out.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    // One whole line, without its line end.
    virtual void writeLine(std::string_view line) = 0;
    // The one line for the end of the program about lines that could not be
    // written ("trace t.fifo: 12 lines not written: its reader did not keep
    // up"); "" when every line was.
    virtual std::string lossReport() const { return {}; }
    // Held lines go out (with the header) from now on; see TraceStart.
    virtual void begin() {}
    // Opens the path afresh (after a log rotation moved the file), with a
    // header line; while it cannot be opened, lines are lost, counted.
    virtual void reopen() {}
    // Reopens when the path no longer names the file written to (removed,
    // replaced); cheap enough to call every second.
    virtual void check() {}
    // Once per change, a line for a log: lines began to be lost (and why),
    // or go out again; "" when nothing changed since the last call.
    virtual std::string news() { return {}; }
};

// When a trace file is first written to. now: at once. held: its lines are
// kept in memory (the first few hundred) until begin(), and a sink that ends
// before begin() never touches the file, so that a run refused at its start
// leaves the trace of the one that holds the radio as it was.
enum class TraceStart { now, held };

// Opens a regular file (created when missing, never emptied: each run, and
// each reopening, appends a header line with the time and `about`, the
// program and its ports) or a FIFO that has a reader. Its writes never
// block: a line that the FIFO's reader has no room for, or whose reader has
// closed it, or that the file system refuses (a full disk, an I/O error) is
// counted in lossReport() and the next line that goes out notes the gap
// ("# 12 lines not written here"). Throws, before writing anything,
// std::runtime_error for a path that is no regular file or FIFO (it is not
// opened) and for a FIFO with no reader, std::system_error (with the
// system's reason) when it cannot open the file.
std::unique_ptr<TraceSink> openTraceFile(const std::string& path, std::string about = {},
                                         TraceStart start = TraceStart::now);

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
