// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/options.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace sim {

namespace {

// Turns the command line into an Options value and produces the help text from the same table, so
// the two cannot drift apart. parseOptions hands the table to cli::scan; a row's apply runs its
// setter on the Options being filled and returns an empty string or the wording of a refusal, and
// parseOptions turns a reported problem into one error text. Numeric options go through this
// function, which takes only decimal digits filling the whole text: "20" passes, while "", "-1",
// "+5" and "20ms" are refused.
std::optional<std::size_t> count(std::string_view text) {
    std::size_t value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Shares the digit check with count, so a negative or fractional time is refused.
std::optional<std::chrono::milliseconds> milliseconds(std::string_view text) {
    const auto value = count(text);
    if (!value) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long>(*value));
}

// Each option sets its part of the options; false: the value is not usable.
using Setter = bool (*)(Options&, std::string_view value);

// The options, one row each, in the order --help gives them. A row's apply
// runs its setter on the value (empty for a flag) and words a refusal.
template <Setter set>
std::string apply(Options& options, const cli::Entry& entry, std::optional<std::string_view> value) {
    // An empty result means success. A flag comes without a value, and its setter then gets an
    // empty text, which it ignores.
    if (set(options, value.value_or(""))) return {};
    return "bad value for --" + std::string(entry.name) + ": " + std::string(value.value_or(""));
}

// A row is the entry that the help text is made from, followed by the setter wrapped in apply. The
// lambdas capture nothing, which lets them serve as template arguments of type Setter. A new
// option needs a row here and a place in Options.
const cli::Option<Options> optionTable[] = {
    {{"device", cli::Value::required, "PATH", "serve on this serial device instead (set raw, 4800 8N2)"},
     apply<[](Options& o, std::string_view v) {
         // Stored before the check, so a refused empty path still lands in the options; the
         // returned false is what reports it. The other path options work the same way.
         o.device = std::string(v);
         return !v.empty();
     }>},
    {{"path-file", cli::Value::required, "FILE", "also write the device path to FILE"},
     apply<[](Options& o, std::string_view v) {
         o.pathFile = std::string(v);
         return !v.empty();
     }>},
    {{"model", cli::Value::required, "DIGIT",
      "the identity digit: 4 TS-440S (default), 5 R-5000\n(a receiver: it refuses TX; and never transmits)"},
     apply<[](Options& o, std::string_view v) {
         // The test for empty comes first because v[0] must not be read from an empty text; the
         // '?' then goes with a refusal below. Any single digit is accepted here, not just 4 and
         // 5.
         o.model = v.empty() ? '?' : v[0];
         return v.size() == 1 && v[0] >= '0' && v[0] <= '9';
     }>},
    {{"turnaround", cli::Value::required, "MS", "pause before each reply (default 20)"},
     apply<[](Options& o, std::string_view v) {
         const auto ms = milliseconds(v);
         // Written only when the number parsed, so a bad value leaves the default turnaround in
         // place. The other numeric setters keep to this too.
         if (ms) o.timing.turnaround = *ms;
         return ms.has_value();
     }>},
    {{"no-pacing", cli::Value::none, "", "send replies at once instead of at 4800 baud"},
     apply<[](Options& o, std::string_view) {
         // Takes away only the baud-rate spacing; the turnaround and any --slow gap still apply.
         o.timing.pacing = false;
         return true;
     }>},
    {{"exit-with-parent", cli::Value::none, "", "end when the process that started it ends"},
     apply<[](Options& o, std::string_view) {
         o.exitWithParent = true;
         return true;
     }>},
    {{"dump", cli::Value::required, "FILE", "keep the radio's state in FILE, rewritten on every change"},
     apply<[](Options& o, std::string_view v) {
         o.dumpFile = std::string(v);
         return !v.empty();
     }>},
    {{"received", cli::Value::required, "FILE", "log every byte the radio receives to FILE as it arrives"},
     apply<[](Options& o, std::string_view v) {
         o.receivedFile = std::string(v);
         return !v.empty();
     }>},
    {{"silent", cli::Value::none, "", "never answer"}, apply<[](Options& o, std::string_view) {
         // Suppresses the reply, not the command: the schedule asks the responder first and then
         // drops what it answered.
         o.faults.silent = true;
         return true;
     }>},
    {{"cut", cli::Value::required, "N", "cut every reply to N characters"}, apply<[](Options& o, std::string_view v) {
         const auto n = count(v);
         // 0 is accepted and leaves replies whole, since faultyReply cuts only for values above 0.
         if (n) o.faults.cutRepliesTo = *n;
         return n.has_value();
     }>},
    {{"late", cli::Value::required, "MS",
      "answer MS later than the turnaround (MIN..MAX: a time\ndrawn from the range for each reply)"},
     apply<[](Options& o, std::string_view v) {
         // "MS", or "MIN..MAX": each reply late by a time drawn from the range.
         const std::size_t dots = v.find("..");
         // Without dots, substr takes the whole text and high copies low, so "15" gives a lateness
         // of 15 and a spread of 0. "10..30" splits into 10 and 30, giving 10 and a spread of 20.
         const auto low = milliseconds(v.substr(0, dots));
         const auto high = dots == std::string_view::npos ? low : milliseconds(v.substr(dots + 2));
         // Refuses a missing end, as in "10..", and a reversed range such as "30..10"; equal ends
         // pass. This keeps the spread from going negative.
         if (!low || !high || *high < *low) return false;
         o.faults.lateBy = *low;
         o.faults.lateSpread = *high - *low;
         return true;
     }>},
    {{"gap", cli::Value::required, "MS", "start each reply MS after the one before it ended"},
     apply<[](Options& o, std::string_view v) {
         const auto ms = milliseconds(v);
         // Counts from when the line was last free and comes on top of the turnaround and any
         // lateness.
         if (ms) o.faults.replyGap = *ms;
         return ms.has_value();
     }>},
    {{"slow", cli::Value::required, "MS", "wait MS more between the characters of every reply"},
     apply<[](Options& o, std::string_view v) {
         const auto ms = milliseconds(v);
         // Added to the character time when pacing is on, and the whole spacing when it is off.
         if (ms) o.faults.characterGap = *ms;
         return ms.has_value();
     }>},
    {{"garbage", cli::Value::none, "", "answer with noise of the reply's length"},
     apply<[](Options& o, std::string_view) {
         o.faults.garbage = true;
         return true;
     }>},
    {{"flood", cli::Value::required, "N", "send N extra bytes after every reply"},
     apply<[](Options& o, std::string_view v) {
         const auto n = count(v);
         if (n) o.faults.floodBytes = *n;
         return n.has_value();
     }>},
    {{"noise", cli::Value::required, "N", "send N bytes of noise (0xFF) before every reply"},
     apply<[](Options& o, std::string_view v) {
         const auto n = count(v);
         // Kept in Options itself rather than among the faults, so faultyReply does not see it.
         if (n) o.noiseBefore = *n;
         return n.has_value();
     }>},
    {{"escapes", cli::Value::none, "", "put escape sequences and control bytes into replies"},
     apply<[](Options& o, std::string_view) {
         o.faults.escapes = true;
         return true;
     }>},
    {{"panel", cli::Value::required, "PATH",
      "the front panel: read operator actions from PATH, a FIFO\n"
      "(made when missing) or a file, one a line: vfo a 14074000,\n"
      "vfo b, tune +10, mode cw, mem 12, split on, rit off, key, unkey"},
     apply<[](Options& o, std::string_view v) {
         o.panelFile = std::string(v);
         return !v.empty();
     }>},
    {{"ignore-ai", cli::Value::none, "", "take AI1; but never send the status on its own"},
     apply<[](Options& o, std::string_view) {
         o.ignoreAutoInformation = true;
         return true;
     }>},
    {{"help", cli::Value::none, "", "show this text", cli::everywhere, 0, true},
     apply<[](Options& o, std::string_view) {
         // Only notes the request; showing the text is left to the caller, as with --version.
         o.help = true;
         return true;
     }>},
    {{"version", cli::Value::none, "", "show the version", cli::everywhere, 0, true},
     apply<[](Options& o, std::string_view) {
         o.version = true;
         return true;
     }>},
};

// One synopsis line: every option may go with every other.
const cli::Mode modeTable[] = {{""}};

}  // namespace

std::span<const cli::Entry> optionEntries() {
    // Built on the first call and kept for the life of the program, so the returned span stays
    // valid.
    static const std::vector<cli::Entry> entries = cli::entriesOf(std::span<const cli::Option<Options>>(optionTable));
    return entries;
}

std::span<const cli::Mode> synopsisModes() { return modeTable; }

// The scan writes into parsed.options as it goes, so after a problem they may be partly set. Look
// at error before using them; it stays empty when the scan found nothing wrong.
ParsedOptions parseOptions(const std::vector<std::string_view>& arguments) {
    ParsedOptions parsed;
    const cli::Scan scan = cli::scan(std::span<const cli::Option<Options>>(optionTable), arguments, parsed.options);
    const cli::Problem& problem = scan.problem;
    switch (problem.kind) {
    case cli::Problem::none: break;
    case cli::Problem::unknownOption: parsed.error = "unknown option " + problem.argument; break;
    case cli::Problem::unexpectedArgument: parsed.error = "unexpected argument " + problem.argument; break;
    // The problem's option is followed only in this case; the others use its argument or its
    // message.
    case cli::Problem::missingValue: parsed.error = "--" + std::string(problem.option->name) + " needs a value"; break;
    case cli::Problem::badValue: parsed.error = problem.message; break;
    }
    return parsed;
}

std::string_view usageText() {
    // Static because the function returns a view: a local string would be gone by the time the
    // caller reads it.
    static const std::string usage = cli::synopsisText("ts440sim", optionEntries(), synopsisModes()) +
                                     "A simulated Kenwood TS-440S on a pseudo-terminal; prints the device path.\n" +
                                     cli::optionsText(optionEntries(), 22);
    return usage;
}

// The view refers to a string literal, which lasts as long as the program.
std::string_view tryHelpText() { return "Try 'ts440sim --help' for more information.\n"; }

}  // namespace sim
