// SPDX-License-Identifier: GPL-3.0-or-later
// The dispatcher: answers in both forms, the radio commands built from
// validated values only, waiting for a slot, and the keyed transmitter.
#include "rigctld/dispatcher.h"

#include <gtest/gtest.h>

#include "fake_radio.h"

namespace {

using rigctld_test::FakeRadio;
using rigctld_test::statusReply;

// Runs one client line through the parser and the dispatcher, as the tests below need it. An empty
// optional, meaning the line cannot be answered yet, becomes "<waits>", which keeps it apart from
// the empty text that an empty line is answered with. The answer's close flag is dropped here, so
// the quit test calls rigctld::answer itself.
std::string answerTo(const std::string& line, FakeRadio& radio, rigctld::Session& session) {
    const auto answer = rigctld::answer(rigctld::parseRequest(line), session, radio);
    return answer ? answer->text : "<waits>";
}

// One row of a table test: what the client sends, what the radio would report, and both results.
// The two parameterized suites share it, so a new member has to make sense for the rows of both.
struct Exchange {
    const char* line;
    std::string status;                 // the radio's IF reply
    std::string answer;                 // what the client reads
    // Compared whole and in order, so an extra read fails a row just as a wrong write does. One
    // string is one sending and may hold several commands, as "RU;RU;" does.
    std::vector<std::string> commands;  // what the radio is sent
};
// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing row, in
// place of a dump of the struct's bytes. The std::string makes it print the quoted text without
// the pointer's address.
void PrintTo(const Exchange& shown, std::ostream* out) { *out << ::testing::PrintToString(std::string(shown.line)); }

class Dispatch : public testing::TestWithParam<Exchange> {};

// Radio and session are new for each row, so a row cannot lean on a status, a keyed transmitter or
// a chosen VFO left by the one before it.
TEST_P(Dispatch, AnswersAndSendsOnlyBuiltCommands) {
    const Exchange& c = GetParam();
    FakeRadio radio;
    radio.status = c.status;
    rigctld::Session session;
    EXPECT_EQ(answerTo(c.line, radio, session), c.answer) << c.line;
    EXPECT_EQ(radio.sent, c.commands) << c.line;
}

// The arguments are the eleven-digit frequency, the mode digit and the digit of the VFO in use,
// then the split and transmit flags. So '2' and '0' here are read back as USB on VFOA.
const std::string onA = statusReply("00014074000", '2', '0');
// VFO B in CW with split on, which is why "s" answers 1 and names VFOA as the transmitting side.
const std::string onB = statusReply("00021074000", '3', '1', true);
const std::string onMemory = statusReply("00003750000", '1', '2');
// The last flag is the transmit state: the same VFO A as onA, but in RTTY and with "t" answering
// 1.
const std::string keyed = statusReply("00014074000", '6', '0', false, true);

// A plain "F" reads the status first, because the VFO in use decides between FA and FB; 7074000 is
// then padded to 00007074000. A mode has no command of its own for the other VFO, so "X CW 0" on
// VFO A goes FN1, MD3, FN0: select B, set CW, return. From memory the way back is FN2. RPRT -1
// marks a line refused by its own values, with nothing sent: "V TX;" must not carry its text to
// the radio. RPRT -9 here comes after a status read that rules the request out.
INSTANTIATE_TEST_SUITE_P(
    Table, Dispatch,
    testing::Values(Exchange{"f", onA, "14074000\n", {"IF;"}},
                    Exchange{"+f", onA, "get_freq:\nFrequency: 14074000\nRPRT 0\n", {"IF;"}},
                    Exchange{";f", onA, "get_freq:;Frequency: 14074000;RPRT 0\n", {"IF;"}},
                    Exchange{"m", onA, "USB\n2400\n", {"IF;"}},
                    Exchange{"|m", onB, "get_mode:|Mode: CW|Passband: 500|RPRT 0\n", {"IF;"}},
                    Exchange{"m", keyed, "RTTY\n500\n", {"IF;"}}, Exchange{"v", onA, "VFOA\n", {"IF;"}},
                    Exchange{"v", onB, "VFOB\n", {"IF;"}}, Exchange{"v", onMemory, "MEM\n", {"IF;"}},
                    Exchange{"s", onA, "0\nVFOA\n", {"IF;"}}, Exchange{"s", onB, "1\nVFOA\n", {"IF;"}},
                    Exchange{"t", onA, "0\n", {"IF;"}}, Exchange{"+t", keyed, "get_ptt:\nPTT: 1\nRPRT 0\n", {"IF;"}},
                    Exchange{"i", onA, "14195000\n", {"FB;"}}, Exchange{"x", onB, "CW\n500\n", {"IF;"}},
                    Exchange{"F 7074000", onA, "RPRT 0\n", {"IF;", "FA00007074000;"}},
                    Exchange{"+F 7074000", onB, "set_freq: 7074000\nRPRT 0\n", {"IF;", "FB00007074000;"}},
                    Exchange{"F 7074000", onMemory, "RPRT -9\n", {"IF;"}},
                    Exchange{"M LSB 0", onA, "RPRT 0\n", {"MD1;"}}, Exchange{"M RTTY 0", onA, "RPRT 0\n", {"MD6;"}},
                    Exchange{"V VFOB", onA, "RPRT 0\n", {"FN1;"}}, Exchange{"V MEM", onA, "RPRT 0\n", {"FN2;"}},
                    Exchange{"V currVFO", onA, "RPRT 0\n", {}}, Exchange{"S 1 VFOB", onA, "RPRT 0\n", {"IF;", "SP1;"}},
                    // The radio's split transmits on the other VFO, never the one in use.
                    Exchange{"S 1 VFOA", onA, "RPRT -9\n", {"IF;"}},
                    Exchange{"S 1 VFOA", onB, "RPRT 0\n", {"IF;", "SP1;"}},
                    Exchange{"S 1 currVFO", onA, "RPRT -9\n", {"IF;"}}, Exchange{"S 0 VFOA", onA, "RPRT 0\n", {"SP0;"}},
                    Exchange{"I 14080000", onA, "RPRT 0\n", {"FB00014080000;"}},
                    Exchange{"X CW 0", onA, "RPRT 0\n", {"IF;", "FN1;", "MD3;", "FN0;"}},
                    Exchange{"X CW 0", onB, "RPRT 0\n", {"IF;", "MD3;"}},
                    Exchange{"X AM 0", onMemory, "RPRT 0\n", {"IF;", "FN1;", "MD5;", "FN2;"}},
                    Exchange{"T 1", onA, "RPRT 0\n", {"TX;"}}, Exchange{"T 0", onA, "RPRT 0\n", {"RX;"}},
                    // 0, as Hamlib's rigctld answers by default, so that rigctl takes
                    // the plain forms ("F 14074000"); its extended form has no header.
                    Exchange{"\\chk_vfo", onA, "0\n", {}}, Exchange{"+\\chk_vfo", onA, "ChkVFO: 0\n", {}},
                    // Requests that name their VFO, as Hamlib sends them in its VFO mode:
                    // the VFO is read or set by its own command, never selected.
                    Exchange{"f VFOB", onA, "14195000\n", {"FB;"}}, Exchange{"f VFOA", onB, "7050000\n", {"FA;"}},
                    Exchange{"f currVFO", onA, "14074000\n", {"IF;"}},
                    Exchange{"F VFOB 7074000", onA, "RPRT 0\n", {"FB00007074000;"}},
                    Exchange{"F VFOA 7074000", onB, "RPRT 0\n", {"FA00007074000;"}},
                    Exchange{"m VFOA", onA, "USB\n2400\n", {"IF;"}},
                    Exchange{"M VFOB CW 0", onA, "RPRT 0\n", {"IF;", "FN1;", "MD3;", "FN0;"}},
                    Exchange{"s VFOA", onA, "0\nVFOA\n", {"IF;"}}, Exchange{"t VFOA", keyed, "1\n", {"IF;"}},
                    Exchange{"T VFOA 1", onA, "RPRT 0\n", {"TX;"}}, Exchange{"f VFOC", onA, "RPRT -1\n", {}},
                    Exchange{"\\get_powerstat", onA, "1\n", {}}, Exchange{"\\get_lock_mode", onA, "0\nRPRT 0\n", {}},
                    Exchange{"9 1", onA, "RPRT -4\n", {}}, Exchange{"+9", onA, "RPRT -4\n", {}},
                    Exchange{"F 31000000", onA, "RPRT -1\n", {}}, Exchange{"M XYZ 0", onA, "RPRT -1\n", {}},
                    Exchange{"V TX;", onA, "RPRT -1\n", {}}, Exchange{"", onA, "", {}}));

// The frequencies are the ones the fake radio starts with. The other VFO's frequency, asked for by
// "i", has to come from what is already known too, without an FB exchange.
TEST(DispatchReads, AFreshStatusAnswersWithoutAnExchangeEvenWhileTheRadioIsBusy) {
    FakeRadio radio;
    radio.recent = true;
    // With no slot free, a request that tried to reach the radio would come back as "<waits>", so
    // a real answer shows that none was needed.
    radio.slotFree = false;
    rigctld::Session session;
    EXPECT_EQ(answerTo("f", radio, session), "7050000\n");
    EXPECT_EQ(answerTo("m", radio, session), "USB\n2400\n");
    EXPECT_EQ(answerTo("t", radio, session), "0\n");
    EXPECT_EQ(answerTo("i", radio, session), "14195000\n");
    EXPECT_TRUE(radio.sent.empty());
}

// The reverse of the test above: no fresh status and no slot, so reads and writes alike have to be
// put off, with nothing sent in part.
TEST(DispatchReads, WithoutAFreshStatusOrAFreeSlotTheLineWaits) {
    FakeRadio radio;
    radio.slotFree = false;
    rigctld::Session session;
    for (const char* line : {"f", "m", "F 7074000", "M USB 0", "V VFOA", "T 1", "S 1 VFOB"}) {
        EXPECT_EQ(answerTo(line, radio, session), "<waits>") << line;
    }
    EXPECT_TRUE(radio.sent.empty());
    // "T 1" was among the waiting lines. Had it marked the session as keyed before TX was sent,
    // the session's end would unkey a transmission it had not started.
    EXPECT_FALSE(session.keyed);
    // Answers that never need the radio do not wait.
    EXPECT_EQ(answerTo("\\chk_vfo", radio, session), "0\n");
    EXPECT_EQ(answerTo("9", radio, session), "RPRT -4\n");
    EXPECT_EQ(answerTo("\\get_clock", radio, session), "RPRT -11\n");
}

// The radio is reached here but gives no reply, which ends the request with an error where a
// missing slot makes it wait.
TEST(DispatchReads, ASilentRadioIsATimeout) {
    FakeRadio radio;
    radio.silent = true;
    rigctld::Session session;
    EXPECT_EQ(answerTo("f", radio, session), "RPRT -5\n");
    // The extended form keeps its header line even when no value follows it.
    EXPECT_EQ(answerTo("+m", radio, session), "get_mode:\nRPRT -5\n");
    EXPECT_EQ(answerTo("F 7074000", radio, session), "RPRT -5\n");
    // The third "IF;" belongs to "F 7074000": with the VFO in use unknown, the write is dropped
    // and no FA or FB follows.
    EXPECT_EQ(radio.sent, (std::vector<std::string>{"IF;", "IF;", "IF;"}));
}

// Runs five kinds of write against the three outcomes of a write. Only the writes are affected by
// the setting: the status read that "F" makes first still succeeds, so its RPRT -5 comes from the
// unanswered write.
TEST(DispatchWrites, AreAnsweredByHowTheRadioConfirmedThem) {
    struct Case {
        rigctld::Confirmed confirmed;
        const char* answer;
    };
    for (const Case c : {Case{rigctld::Confirmed::taken, "RPRT 0\n"}, Case{rigctld::Confirmed::refused, "RPRT -9\n"},
                         Case{rigctld::Confirmed::unanswered, "RPRT -5\n"}}) {
        for (const char* line : {"F 7074000", "M LSB 0", "V VFOB", "S 0 VFOA", "T 1"}) {
            // Made anew for each line, as a taken "T 1" would leave the transmitter claimed for
            // the lines after it.
            FakeRadio radio;
            radio.writes = c.confirmed;
            rigctld::Session session;
            EXPECT_EQ(answerTo(line, radio, session), c.answer) << line;
        }
    }
}

// Seeds the known state with 7050000 Hz in USB and 14195000 Hz on VFO B, then changes all three by
// requests. The checks look into radio.state itself, so the values have to come from the confirmed
// writes: without that, a client reading straight after its own write would get the old frequency
// while the status still counted as fresh.
TEST(DispatchWrites, ATakenWriteIsWhatTheNextReadGives) {
    FakeRadio radio;
    radio.state.observe("IF;", statusReply("00007050000", '2', '0'), {});
    radio.state.observe("FB;", "FB00014195000;", {});
    rigctld::Session session;
    ASSERT_EQ(answerTo("F 14074000", radio, session), "RPRT 0\n");
    ASSERT_EQ(answerTo("M CW 0", radio, session), "RPRT 0\n");
    ASSERT_EQ(answerTo("I 14080000", radio, session), "RPRT 0\n");
    const auto status = radio.state.status({}, std::chrono::hours(1));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->hertz, 14074000);
    EXPECT_EQ(status->modeDigit, '3');
    EXPECT_EQ(radio.state.vfo(radio::Selection::vfoB, {}, std::chrono::hours(1)), 14080000);
}

// The VFO is never switched behind the operator: not while the carrier is
// up, and not at all when a fresh status showed the other VFO's mode to be
// the one asked for.
TEST(DispatchVfoSwitches, NoneWhileTransmittingAndNoneWhereTheModeIsAlreadyKnown) {
    // CW is mode digit 3. With the other VFO known to be at '3' there is nothing to set and no
    // command goes out; at '2' the full switch, set and return is needed. The last row shows that
    // a mode for the VFO in use is sent even when the status already shows it, and even while
    // transmitting, since no switch is involved.
    const struct {
        const char* line;
        bool keyed;
        // The mode digit known for the VFO not in use; nullopt when it is not known, in which case
        // the mode has to be set by switching.
        std::optional<char> otherMode;
        const char* answer;
        std::vector<std::string> commands;
    } cases[] = {
        {"X CW 0", true, std::nullopt, "RPRT -9\n", {}},
        {"M VFOB CW 0", true, std::nullopt, "RPRT -9\n", {}},
        {"X CW 0", false, '3', "RPRT 0\n", {}},
        {"X CW 0", false, '2', "RPRT 0\n", {"FN1;", "MD3;", "FN0;"}},
        {"V VFOA", false, std::nullopt, "RPRT 0\n", {}},        // already in use
        {"M USB 0", true, std::nullopt, "RPRT 0\n", {"MD2;"}},  // the VFO in use: no switch
    };
    for (const auto& c : cases) {
        FakeRadio radio;
        // A fresh status keeps "IF;" out of the expected commands, leaving just switches and
        // writes to compare.
        radio.recent = true;
        radio.status = statusReply("00014074000", '2', '0', false, c.keyed);
        radio.otherMode = c.otherMode;
        rigctld::Session session;
        EXPECT_EQ(answerTo(c.line, radio, session), c.answer) << c.line;
        EXPECT_EQ(radio.sent, c.commands) << c.line;
    }
}

// A client that names no VFO (a chained Hamlib rigctld, a plain rigctl)
// choosing the VFO not in use: its reads are served for that VFO with no
// switch; the radio switches only when the client changes something, never
// while it transmits. A client in VFO mode switches at once, as before.
TEST(DispatchVfoChoice, ReadsAreServedForTheChosenVfoAndTheRadioSwitchesOnlyForAChange) {
    // After "V VFOB" the radio is still on A, and "f" answers B's 14195000. "M CW 0" is the first
    // change, so FN1 goes out just before MD3, and no FN0 follows, because B is the VFO the client
    // chose. While transmitting the choice itself is accepted, but the change that would need the
    // switch gets RPRT -9. In VFO mode the same refusal already meets "V VFOB".
    const struct {
        std::vector<const char*> lines;
        bool keyed;
        bool vfoMode;
        // The answers to all the lines of the row, joined in order with nothing between them.
        std::string answers;
        std::vector<std::string> commands;
    } cases[] = {
        // What a chained rigctld does with the radio on VFO A: read B, come back.
        {{"V VFOB", "f", "v", "V VFOA"}, false, false, "RPRT 0\n14195000\nVFOB\nRPRT 0\n", {}},
        {{"V VFOB", "f", "V VFOA"}, true, false, "RPRT 0\n14195000\nRPRT 0\n", {}},
        {{"V VFOB", "M CW 0"}, false, false, "RPRT 0\nRPRT 0\n", {"FN1;", "MD3;"}},
        {{"V VFOB", "F 7074000"}, true, false, "RPRT 0\nRPRT -9\n", {}},
        {{"V VFOB"}, false, true, "RPRT 0\n", {"FN1;"}},
        {{"V VFOB"}, true, true, "RPRT -9\n", {}},
    };
    for (const auto& c : cases) {
        FakeRadio radio;
        // The postponed switch depends on this. In the table above, where no status is fresh, "V
        // VFOB" sends FN1 at once.
        radio.recent = true;
        radio.status = statusReply("00014074000", '2', '0', false, c.keyed);
        // One session serves all the lines of a row, because the VFO chosen by the first has to
        // hold for those after it.
        rigctld::Session session;
        session.vfoMode = c.vfoMode;
        std::string answers;
        for (const char* line : c.lines) answers += answerTo(line, radio, session);
        EXPECT_EQ(answers, c.answers) << c.lines.front() << " then " << c.lines.back();
        EXPECT_EQ(radio.sent, c.commands) << c.lines.back();
    }
}

// The slot is free and the radio is not silent, so the error comes from the missing identification
// alone. It is an answer, not a wait, and the power state is still told: 0 here, 1 once the radio
// has identified.
TEST(DispatchBeforeIdentification, EveryRequestForTheRadioIsAnErrorAndNothingIsSent) {
    FakeRadio radio;
    radio.identified = false;
    rigctld::Session session;
    for (const char* line : {"f", "T 1", "F 7074000", "V VFOB", "m"}) {
        EXPECT_EQ(answerTo(line, radio, session), "RPRT -5\n") << line;
    }
    EXPECT_EQ(answerTo("\\get_powerstat", radio, session), "0\n");
    EXPECT_TRUE(radio.sent.empty());
    // The refused "T 1" must not count as keying, or the end of this session would try to unkey.
    EXPECT_FALSE(session.keyed);
}

TEST(DispatchReceiver, NothingTransmitsAndReadsAnswerWhatAReceiverHas) {
    FakeRadio radio;
    radio.receiver = true;
    // Split and transmit are both set in this status on purpose: the reads below must still answer
    // 0 for each, so the kind of radio outweighs what the flags say.
    radio.status = statusReply("00007050000", '2', '0', true, true);
    rigctld::Session session;
    // "i" is in the list although it is a read: it asks for the transmit frequency, which a
    // receiver does not have.
    for (const char* line : {"T 1", "\\set_ptt 1", "S 1 VFOB", "I 7100000", "X CW 0", "i"}) {
        EXPECT_EQ(answerTo(line, radio, session), "RPRT -11\n") << line;
    }
    EXPECT_FALSE(session.keyed);
    EXPECT_EQ(answerTo("t", radio, session), "0\n");
    EXPECT_EQ(answerTo("s", radio, session), "0\nVFOA\n");
    EXPECT_EQ(answerTo("f", radio, session), "7050000\n");
    for (const std::string& command : radio.sent) EXPECT_EQ(command, "IF;");
    // The argument asks for the receiver's form of the dump. The DumpState test below checks the
    // default form, where ptt_type is 0x1.
    const std::string state = rigctld::dumpState(true);
    EXPECT_EQ(state.find("5000 100000"), std::string::npos) << "no transmit range";
    EXPECT_NE(state.find("\nptt_type=0x0\n"), std::string::npos);
}

// These answers span many lines, so they show how a separator treats a block: "+" leaves the
// newlines as they are, while ";" takes the place of each one but the last.
TEST(DispatchExtendedForm, BlocksComeUnderTheirNameWithTheirCode) {
    FakeRadio radio;
    rigctld::Session session;
    const std::string caps = answerTo("+\\dump_caps", radio, session);
    EXPECT_TRUE(caps.starts_with("dump_caps:\nCaps dump for model: 2\n")) << caps;
    EXPECT_TRUE(caps.ends_with("\nRPRT 0\n")) << caps;
    const std::string state = answerTo(";\\dump_state", radio, session);
    EXPECT_TRUE(state.starts_with("dump_state:;1;")) << state;
    // The first newline being the last character proves that none is left inside the block, where
    // a client reading by lines would stop too early.
    EXPECT_EQ(state.find('\n'), state.size() - 1) << "one line, ended by its code";
    EXPECT_TRUE(state.ends_with(";done;RPRT 0\n")) << state;
}

// Fixes the order of the checks. "F 31000000" gets RPRT -1, so validation comes before the
// read-only check; "T 1" gets RPRT -19 on a receiver too, so that check comes before the one for
// what the radio can do. "V currVFO" and "T 0" are refused as well, though the first sends nothing
// even for a client that may write.
TEST(DispatchReadOnly, EveryWriteAndPttIsASecurityErrorAndNothingReachesTheRadio) {
    struct Case {
        const char* line;
        std::string answer;
    };
    for (const bool receiver : {false, true}) {
        for (const Case& c :
             {Case{"F 7074000", "RPRT -19\n"}, Case{"+F 7074000", "set_freq: 7074000\nRPRT -19\n"},
              Case{"F VFOB 7074000", "RPRT -19\n"}, Case{"\\set_freq 7074000", "RPRT -19\n"},
              Case{"M LSB 0", "RPRT -19\n"}, Case{"V VFOB", "RPRT -19\n"}, Case{"V currVFO", "RPRT -19\n"},
              Case{"S 1 VFOB", "RPRT -19\n"}, Case{"I 14080000", "RPRT -19\n"}, Case{"X CW 0", "RPRT -19\n"},
              Case{"T 1", "RPRT -19\n"}, Case{";T 1", "set_ptt: 1;RPRT -19\n"}, Case{"T VFOA 1", "RPRT -19\n"},
              Case{"\\set_ptt 1", "RPRT -19\n"}, Case{"T 0", "RPRT -19\n"},
              // A line that is no valid request is refused as for anyone.
              Case{"F 31000000", "RPRT -1\n"}}) {
            FakeRadio radio;
            radio.receiver = receiver;
            rigctld::Session session;
            session.readOnly = true;
            EXPECT_EQ(answerTo(c.line, radio, session), c.answer) << c.line;
            EXPECT_TRUE(radio.sent.empty()) << c.line;
            // No claim on the transmitter either: one left behind would make the radio wait for a
            // keyer that never keyed.
            EXPECT_EQ(radio.claims(), 0) << c.line;
            EXPECT_FALSE(session.keyed) << c.line;
        }
    }
}

TEST(DispatchReadOnly, ReadsAreServedAsForAnyClient) {
    FakeRadio radio;
    radio.status = keyed;
    rigctld::Session session;
    session.readOnly = true;
    EXPECT_EQ(answerTo("f", radio, session), "14074000\n");
    EXPECT_EQ(answerTo("+m", radio, session), "get_mode:\nMode: RTTY\nPassband: 500\nRPRT 0\n");
    EXPECT_EQ(answerTo("v", radio, session), "VFOA\n");
    EXPECT_EQ(answerTo("s", radio, session), "0\nVFOA\n");
    EXPECT_EQ(answerTo("t", radio, session), "1\n");
    EXPECT_EQ(answerTo("i", radio, session), "14195000\n");
    EXPECT_EQ(answerTo("f VFOB", radio, session), "14195000\n");
    EXPECT_EQ(answerTo("\\chk_vfo", radio, session), "0\n");
    EXPECT_EQ(answerTo("\\get_powerstat", radio, session), "1\n");
    EXPECT_EQ(answerTo("\\dump_state", radio, session), rigctld::dumpState());
    // Five reads from the status, then FB for "i" and again for "f VFOB". The last three requests
    // are answered without the radio.
    EXPECT_EQ(radio.sent, (std::vector<std::string>{"IF;", "IF;", "IF;", "IF;", "IF;", "FB;", "FB;"}));
    // Refused while the radio has not identified, as for anyone, but a
    // write is a security error first.
    radio.identified = false;
    EXPECT_EQ(answerTo("f", radio, session), "RPRT -5\n");
    EXPECT_EQ(answerTo("F 7074000", radio, session), "RPRT -19\n");
}

// As Hamlib's rigctld: rigctl reads this code before the connection ends,
// and prints a complaint on its error output without it.
TEST(DispatchQuit, ClosesAfterItsCode) {
    FakeRadio radio;
    rigctld::Session session;
    for (const char* line : {"q", "Q", "\\quit", "+q"}) {
        // Called directly because answerTo gives back the text alone, and the close flag matters
        // here. "+q" gets the bare code too, without the header that other extended answers carry.
        const auto answer = rigctld::answer(rigctld::parseRequest(line), session, radio);
        ASSERT_TRUE(answer) << line;
        EXPECT_TRUE(answer->close) << line;
        EXPECT_EQ(answer->text, "RPRT 0\n") << line;
    }
}

// Keying twice from one session must count once, so that a single end of the session is enough to
// unkey. The radio is declared outside the inner block because the session's end acts on it and
// needs it alive.
TEST(KeyedTransmitter, TheSessionThatKeyedUnkeysWhenItEnds) {
    FakeRadio radio;
    {
        rigctld::Session session;
        answerTo("T 1", radio, session);
        answerTo("T 1", radio, session);
        EXPECT_TRUE(session.keyed);
        EXPECT_EQ(radio.unkeys, 0);
    }
    EXPECT_EQ(radio.unkeys, 1);
}

// Claims are counted by session: two after both have keyed, and the end of the first leaves one,
// so the radio stays keyed.
TEST(KeyedTransmitter, TheRadioUnkeysWhenTheLastKeyerGoesNotTheFirst) {
    FakeRadio radio;
    rigctld::Session stays;
    {
        rigctld::Session goes;
        answerTo("T 1", radio, goes);
        answerTo("T 1", radio, stays);
        EXPECT_EQ(radio.claims(), 2);
    }
    EXPECT_EQ(radio.unkeys, 0);
    // A client that never keyed cannot unkey the keyer's transmission.
    rigctld::Session bystander;
    // Refused because another session holds the claim. With no claim at all, "T 0" is accepted and
    // sends RX, as the table above shows.
    EXPECT_EQ(answerTo("T 0", radio, bystander), "RPRT -9\n");
    EXPECT_EQ(answerTo("T 0", radio, stays), "RPRT 0\n");
    // The second session's "T 1" sends TX again although the radio is already keyed. The single RX
    // is from the session that stayed; the refused one left no trace.
    EXPECT_EQ(radio.sent, (std::vector<std::string>{"TX;", "TX;", "RX;"}));
    EXPECT_EQ(radio.claims(), 0);
}

TEST(KeyedTransmitter, UnkeyingByTheClientReleasesIt) {
    FakeRadio radio;
    {
        rigctld::Session session;
        answerTo("T 1", radio, session);
        answerTo("T 0", radio, session);
        EXPECT_FALSE(session.keyed);
    }
    // The client's own "T 0" sent RX and gave up the claim, so the session's end has nothing left
    // to release and must not unkey a second time.
    EXPECT_EQ(radio.unkeys, 0);
    EXPECT_EQ(radio.sent, (std::vector<std::string>{"TX;", "RX;"}));
}

// Checks fixed landmarks and not the whole text. The newline at the front of each pattern ties it
// to the start of a line, so a match in the middle of another line does not count.
TEST(DumpState, IsProtocolOneWithTheRadiosRangesAndEndsWithDone) {
    const std::string state = rigctld::dumpState();
    EXPECT_TRUE(state.starts_with("1\n"));
    EXPECT_NE(state.find("\n100000.000000 30000000.000000 0x3f "), std::string::npos);
    EXPECT_NE(state.find("\n0x3f 10\n"), std::string::npos);
    EXPECT_NE(state.find("\nptt_type=0x1\n"), std::string::npos);
    EXPECT_TRUE(state.ends_with("\ndone\n"));
}

}  // namespace

namespace {

// A status with RIT or XIT on, its offset and the memory channel.
std::string offsetStatus(const std::string& offset, char rit, char xit, const std::string& channel = "07") {
    // Fields not set here keep their defaults, and the rows below count on those meaning USB on
    // VFO A with split off. Offset and channel are text of fixed width with leading zeros: "+0120"
    // is read as 120 and "07" as 7.
    support::StatusFields fields;
    fields.frequency = "00014074000";
    fields.stepAndBlanks = "     ";
    fields.offset = offset;
    fields.rit = rit;
    fields.xit = xit;
    fields.channel = channel;
    fields.tail = "    ";
    return support::statusReply(fields);
}

const std::string ritUp = offsetStatus("+0120", '1', '0');
const std::string noOffset = offsetStatus("+0000", '0', '0');
// XIT is on and RIT off, with a negative offset, so rows using it show that the sign is kept and
// that the two switches are told apart.
const std::string xitDown = offsetStatus("-0030", '0', '1', "42");

// A suite of its own over the same Exchange rows, so that these are registered and reported apart
// from the first table.
class DispatchRadioCommands : public testing::TestWithParam<Exchange> {};

TEST_P(DispatchRadioCommands, AnswerFromTheStatusAndSendTheRadiosOwnCommands) {
    const Exchange& c = GetParam();
    FakeRadio radio;
    radio.status = c.status;
    rigctld::Session session;
    EXPECT_EQ(answerTo(c.line, radio, session), c.answer) << c.line;
    EXPECT_EQ(radio.sent, c.commands) << c.line;
}

// Offset moves take the shorter way. From +120, "J 50" clears with RC and goes up five steps, six
// commands against seven down; "J 150" just goes up three. From -30, "J -170" goes down fourteen,
// since clearing first would need seventeen more. 24 Hz becomes two steps, 20 Hz, and an offset
// already reached sends nothing. Channel 5 goes out as two digits, "05". "K" sets the frequency by
// FB, but its mode needs the switch to B and back.
INSTANTIATE_TEST_SUITE_P(
    RitXitMemoryStepsScan, DispatchRadioCommands,
    testing::Values(
        Exchange{"j", ritUp, "120\n", {"IF;"}}, Exchange{"+z", xitDown, "get_xit:\nXIT: -30\nRPRT 0\n", {"IF;"}},
        Exchange{"u RIT", ritUp, "1\n", {"IF;"}}, Exchange{"u XIT", ritUp, "0\n", {"IF;"}},
        Exchange{"+u XIT", xitDown, "get_func: XIT\nFunc Status: 1\nRPRT 0\n", {"IF;"}},
        // The radio cannot tell its lock; a function it lacks is not available.
        Exchange{"u LOCK", ritUp, "RPRT -11\n", {}}, Exchange{"u NB", ritUp, "RPRT -11\n", {}},
        Exchange{"U NB 1", ritUp, "RPRT -11\n", {}}, Exchange{"u FOO", ritUp, "RPRT -1\n", {}},
        Exchange{"U RIT 1", noOffset, "RPRT 0\n", {"RT1;"}}, Exchange{"U XIT 0", xitDown, "RPRT 0\n", {"XT0;"}},
        Exchange{"U LOCK 1", noOffset, "RPRT 0\n", {"LK1;"}},
        // The offset moves in 10 Hz steps from where the status shows it;
        // with RIT and XIT off, the one asked for comes on first.
        Exchange{"J 50", ritUp, "RPRT 0\n", {"IF;", "RC;", "RU;RU;RU;RU;RU;"}},
        Exchange{"J 150", ritUp, "RPRT 0\n", {"IF;", "RU;RU;RU;"}}, Exchange{"J 0", ritUp, "RPRT 0\n", {"IF;", "RC;"}},
        Exchange{"J 120", ritUp, "RPRT 0\n", {"IF;"}},
        Exchange{"J 24", noOffset, "RPRT 0\n", {"IF;", "RT1;", "RU;RU;"}},
        Exchange{"Z -20", noOffset, "RPRT 0\n", {"IF;", "XT1;", "RD;RD;"}},
        Exchange{"J -170", xitDown, "RPRT 0\n", {"IF;", "RD;RD;RD;RD;RD;RD;RD;RD;RD;RD;RD;RD;RD;RD;"}},
        Exchange{"J 10000", ritUp, "RPRT -1\n", {}}, Exchange{"e", xitDown, "42\n", {"IF;"}},
        Exchange{"+e", ritUp, "get_mem:\nMemory#: 7\nRPRT 0\n", {"IF;"}},
        Exchange{"E 5", ritUp, "RPRT 0\n", {"MC 05;"}}, Exchange{"E 100", ritUp, "RPRT -1\n", {}},
        Exchange{"G UP", ritUp, "RPRT 0\n", {"UP;"}}, Exchange{"G DOWN", ritUp, "RPRT 0\n", {"DN;"}},
        Exchange{"G CPY", ritUp, "RPRT -11\n", {}}, Exchange{"G SIDEWAYS", ritUp, "RPRT -1\n", {}},
        Exchange{"g VFO 0", ritUp, "RPRT 0\n", {"SC1;"}}, Exchange{"g STOP 0", ritUp, "RPRT 0\n", {"SC0;"}},
        Exchange{"g MEM 0", ritUp, "RPRT -11\n", {}},
        // Hamlib's rigctld answers transceive as given up.
        Exchange{"A 0", ritUp, "RPRT -18\n", {}}, Exchange{"a", ritUp, "RPRT -18\n", {}},
        Exchange{"_", ritUp, "Kenwood TS-440S\n", {}},
        Exchange{"\\get_vfo_info VFOA", ritUp, "14074000\nUSB\n2400\n0\n0\n", {"IF;"}},
        // The mode of the VFO not in use is not known without selecting it.
        Exchange{"+\\get_vfo_info VFOB",
                 ritUp,
                 "get_vfo_info: VFOB\nFreq: 14195000\nMode: None\nWidth: 0\nSplit: 0\nSatMode: 0\nRPRT 0\n",
                 {"IF;", "FB;"}},
        Exchange{"\\get_vfo_info MEM", ritUp, "RPRT -11\n", {"IF;"}},
        Exchange{"\\set_powerstat 1", ritUp, "RPRT 0\n", {}}, Exchange{"\\set_powerstat 0", ritUp, "RPRT -11\n", {}},
        Exchange{"\\set_lock_mode 1", ritUp, "RPRT 0\n", {}}, Exchange{"\\get_vfo_list", ritUp, "VFOA VFOB MEM\n", {}},
        // What no radio behind this port can do, or Hamlib's daemon alone does.
        Exchange{"l AF", ritUp, "RPRT -11\n", {}}, Exchange{"L AF 0.5", ritUp, "RPRT -11\n", {}},
        Exchange{"\\get_clock", ritUp, "RPRT -11\n", {}}, Exchange{"w ID;", ritUp, "RPRT -11\n", {}},
        Exchange{"\\send_raw ; TX;", ritUp, "RPRT -11\n", {}},
        Exchange{"k", ritUp, "14195000\nUSB\n2400\n", {"FB;", "IF;"}},
        Exchange{"K 14080000 CW 0", ritUp, "RPRT 0\n", {"FB00014080000;", "IF;", "FN1;", "MD3;", "FN0;"}}));

// The CRC covers the wording, the program name and the version as well as the values, so a change
// to any of these needs a new number here.
TEST(DispatchRigInfo, BothVfosTheSplitTheRadioAndItsCrc) {
    FakeRadio radio;
    rigctld::Session session;
    // The CRC-32 of the text before its line, as zlib computes it.
    EXPECT_EQ(answerTo("\\get_rig_info", radio, session),
              "VFO=VFOA Freq=7050000 Mode=USB Width=2400 RX=1 TX=1\n"
              "VFO=VFOB Freq=14195000 Mode=None Width=0 RX=0 TX=0\n"
              "Split=0 SatMode=0\nRig=TS-440S\nApp=ts440ctl\nVersion=20210506 1.0.0\nCRC=0x97ec05dc\n\n");
}

TEST(DispatchVfoMode, SetVfoOptIsWhatChkVfoAnswersAndBothFormsAreTaken) {
    FakeRadio radio;
    rigctld::Session session;
    EXPECT_EQ(answerTo("\\set_vfo_opt 1", radio, session), "RPRT 0\n");
    EXPECT_EQ(answerTo("\\chk_vfo", radio, session), "1\n");
    // parseRequest is given the line and not the session, so it cannot know which mode is on: a
    // request with a VFO name and one without must both be understood while the option is set.
    EXPECT_EQ(answerTo("F VFOA 7074000", radio, session), "RPRT 0\n");
    EXPECT_EQ(answerTo("F 7075000", radio, session), "RPRT 0\n");
    EXPECT_EQ(answerTo("\\set_vfo_opt 0", radio, session), "RPRT 0\n");
    EXPECT_EQ(answerTo("+\\chk_vfo", radio, session), "ChkVFO: 0\n");
}

TEST(DispatchReceiver, NoXitOnAReceiver) {
    FakeRadio radio;
    radio.receiver = true;
    rigctld::Session session;
    // "K" and "k" belong here because they set and read the transmit side of a split, so they are
    // refused whole, before the FB that would otherwise go first.
    for (const char* line : {"Z 100", "z", "U XIT 1", "u XIT", "K 14080000 CW 0", "k"}) {
        EXPECT_EQ(answerTo(line, radio, session), "RPRT -11\n") << line;
    }
    EXPECT_TRUE(radio.sent.empty());
    // RIT shifts reception, so a receiver has it: the refusals above are for XIT and the split
    // side, not for offset functions as a whole.
    EXPECT_EQ(answerTo("U RIT 1", radio, session), "RPRT 0\n");
}

TEST(DispatchReadOnly, TheNewWritesAreSecurityErrorsToo) {
    FakeRadio radio;
    rigctld::Session session;
    session.readOnly = true;
    // "J" and "E" would move the operator's receiver without ever transmitting, and they still
    // count as writes.
    for (const char* line : {"J 100", "Z 100", "U RIT 1", "U LOCK 1", "E 5", "G UP", "g VFO 0", "K 14080000 CW 0"}) {
        EXPECT_EQ(answerTo(line, radio, session), "RPRT -19\n") << line;
    }
    EXPECT_TRUE(radio.sent.empty());
}

}  // namespace

namespace {

// A long offset move goes on over the client's turns, from the offset the
// status shows each time, and ends where the radio stops moving it.
TEST(DispatchOffset, ALongMoveGoesOnOverTurns) {
    // 500 Hz is fifty steps of 10 Hz. The first turn sends two groups of sixteen, 320 Hz, and then
    // gives way. The second finds +0320 in the status and sends the remaining eighteen as sixteen
    // and two, which completes the request.
    FakeRadio radio;
    radio.status = offsetStatus("+0000", '1', '0');
    rigctld::Session session;
    const std::string sixteen = "RU;RU;RU;RU;RU;RU;RU;RU;RU;RU;RU;RU;RU;RU;RU;RU;";
    // "<waits>" here means that the move is unfinished, not that nothing was sent: the same line
    // has to be offered again with the same session.
    EXPECT_EQ(answerTo("J 500", radio, session), "<waits>");
    EXPECT_EQ(radio.sent, (std::vector<std::string>{"IF;", sixteen, sixteen}));
    radio.sent.clear();
    // The fake radio does not work out the offset from the steps, so the test sets the status that
    // 32 steps would lead to.
    radio.status = offsetStatus("+0320", '1', '0');
    EXPECT_EQ(answerTo("J 500", radio, session), "RPRT 0\n");
    EXPECT_EQ(radio.sent, (std::vector<std::string>{"IF;", sixteen, "RU;RU;"}));
}

// The status stays at +0000 after the first turn's steps. The second turn reads it, sees no
// progress and gives up with RPRT -9; without that check the line would wait and send steps for
// good.
TEST(DispatchOffset, AnOffsetTheRadioDoesNotMoveEndsTheMove) {
    FakeRadio radio;
    radio.status = offsetStatus("+0000", '1', '0');
    rigctld::Session session;
    EXPECT_EQ(answerTo("J -900", radio, session), "<waits>");
    radio.sent.clear();
    EXPECT_EQ(answerTo("J -900", radio, session), "RPRT -9\n");
    // One read and no further steps: the lack of movement is noticed before anything more is sent.
    EXPECT_EQ(radio.sent, (std::vector<std::string>{"IF;"}));
    // A new request starts afresh.
    EXPECT_EQ(answerTo("J 0", radio, session), "RPRT 0\n");
}

}  // namespace
