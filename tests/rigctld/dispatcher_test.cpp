// The dispatcher: answers in both forms, the radio commands built from
// validated values only, waiting for a slot, and the keyed transmitter.
#include "rigctld/dispatcher.h"

#include <gtest/gtest.h>

#include "fake_radio.h"

namespace {

using rigctld_test::FakeRadio;
using rigctld_test::statusReply;

std::string answerTo(const std::string& line, FakeRadio& radio, rigctld::Session& session) {
    const auto answer = rigctld::answer(rigctld::parseRequest(line), session, radio);
    return answer ? answer->text : "<waits>";
}

struct Exchange {
    const char* line;
    std::string status;                 // the radio's IF reply
    std::string answer;                 // what the client reads
    std::vector<std::string> commands;  // what the radio is sent
};
void PrintTo(const Exchange& shown, std::ostream* out) { *out << ::testing::PrintToString(std::string(shown.line)); }

class Dispatch : public testing::TestWithParam<Exchange> {};

TEST_P(Dispatch, AnswersAndSendsOnlyBuiltCommands) {
    const Exchange& c = GetParam();
    FakeRadio radio;
    radio.status = c.status;
    rigctld::Session session;
    EXPECT_EQ(answerTo(c.line, radio, session), c.answer) << c.line;
    EXPECT_EQ(radio.sent, c.commands) << c.line;
}

const std::string onA = statusReply("00014074000", '2', '0');
const std::string onB = statusReply("00021074000", '3', '1', true);
const std::string onMemory = statusReply("00003750000", '1', '2');
const std::string keyed = statusReply("00014074000", '6', '0', false, true);

INSTANTIATE_TEST_SUITE_P(
    Table, Dispatch,
    testing::Values(
        Exchange{"f", onA, "14074000\n", {"IF;"}},
        Exchange{"+f", onA, "get_freq:\nFrequency: 14074000\nRPRT 0\n", {"IF;"}},
        Exchange{";f", onA, "get_freq:;Frequency: 14074000;RPRT 0\n", {"IF;"}},
        Exchange{"m", onA, "USB\n2400\n", {"IF;"}},
        Exchange{"|m", onB, "get_mode:|Mode: CW|Passband: 500|RPRT 0\n", {"IF;"}},
        Exchange{"m", keyed, "RTTY\n500\n", {"IF;"}},
        Exchange{"v", onA, "VFOA\n", {"IF;"}},
        Exchange{"v", onB, "VFOB\n", {"IF;"}},
        Exchange{"v", onMemory, "MEM\n", {"IF;"}},
        Exchange{"s", onA, "0\nVFOA\n", {"IF;"}},
        Exchange{"s", onB, "1\nVFOA\n", {"IF;"}},
        Exchange{"t", onA, "0\n", {"IF;"}},
        Exchange{"+t", keyed, "get_ptt:\nPTT: 1\nRPRT 0\n", {"IF;"}},
        Exchange{"i", onA, "14195000\n", {"FB;"}},
        Exchange{"x", onB, "CW\n500\n", {"IF;"}},
        Exchange{"F 7074000", onA, "RPRT 0\n", {"IF;", "FA00007074000;"}},
        Exchange{"+F 7074000", onB, "set_freq: 7074000\nRPRT 0\n", {"IF;", "FB00007074000;"}},
        Exchange{"F 7074000", onMemory, "RPRT -9\n", {"IF;"}},
        Exchange{"M LSB 0", onA, "RPRT 0\n", {"MD1;"}},
        Exchange{"M RTTY 0", onA, "RPRT 0\n", {"MD6;"}},
        Exchange{"V VFOB", onA, "RPRT 0\n", {"FN1;"}},
        Exchange{"V MEM", onA, "RPRT 0\n", {"FN2;"}},
        Exchange{"V currVFO", onA, "RPRT 0\n", {}},
        Exchange{"S 1 VFOB", onA, "RPRT 0\n", {"SP1;"}},
        Exchange{"S 0 VFOA", onA, "RPRT 0\n", {"SP0;"}},
        Exchange{"I 14080000", onA, "RPRT 0\n", {"FB00014080000;"}},
        Exchange{"X CW 0", onA, "RPRT 0\n", {"IF;", "FN1;", "MD3;", "FN0;"}},
        Exchange{"X CW 0", onB, "RPRT 0\n", {"IF;", "MD3;"}},
        Exchange{"X AM 0", onMemory, "RPRT 0\n", {"IF;", "FN1;", "MD5;", "FN2;"}},
        Exchange{"T 1", onA, "RPRT 0\n", {"TX;"}},
        Exchange{"T 0", onA, "RPRT 0\n", {"RX;"}},
        Exchange{"\\chk_vfo", onA, "0\n", {}},
        Exchange{"\\get_powerstat", onA, "1\n", {}},
        Exchange{"\\get_lock_mode", onA, "0\n", {}},
        Exchange{"Z 1", onA, "RPRT -4\n", {}},
        Exchange{"+Z", onA, "RPRT -4\n", {}},
        Exchange{"F 31000000", onA, "RPRT -1\n", {}},
        Exchange{"M XYZ 0", onA, "RPRT -1\n", {}},
        Exchange{"V TX;", onA, "RPRT -1\n", {}},
        Exchange{"", onA, "", {}}));

TEST(DispatchReads, AFreshStatusAnswersWithoutAnExchangeEvenWhileTheRadioIsBusy) {
    FakeRadio radio;
    radio.recent = true;
    radio.slotFree = false;
    rigctld::Session session;
    EXPECT_EQ(answerTo("f", radio, session), "7050000\n");
    EXPECT_EQ(answerTo("m", radio, session), "USB\n2400\n");
    EXPECT_EQ(answerTo("t", radio, session), "0\n");
    EXPECT_EQ(answerTo("i", radio, session), "14195000\n");
    EXPECT_TRUE(radio.sent.empty());
}

TEST(DispatchReads, WithoutAFreshStatusOrAFreeSlotTheLineWaits) {
    FakeRadio radio;
    radio.slotFree = false;
    rigctld::Session session;
    for (const char* line : {"f", "m", "F 7074000", "M USB 0", "V VFOA", "T 1", "S 1 VFOB"}) {
        EXPECT_EQ(answerTo(line, radio, session), "<waits>") << line;
    }
    EXPECT_TRUE(radio.sent.empty());
    EXPECT_FALSE(session.keyed);
    // Answers that never need the radio do not wait.
    EXPECT_EQ(answerTo("\\chk_vfo", radio, session), "0\n");
    EXPECT_EQ(answerTo("Z", radio, session), "RPRT -4\n");
}

TEST(DispatchReads, ASilentRadioIsATimeout) {
    FakeRadio radio;
    radio.silent = true;
    rigctld::Session session;
    EXPECT_EQ(answerTo("f", radio, session), "RPRT -5\n");
    EXPECT_EQ(answerTo("+m", radio, session), "get_mode:\nRPRT -5\n");
    EXPECT_EQ(answerTo("F 7074000", radio, session), "RPRT -5\n");
    EXPECT_EQ(radio.sent, (std::vector<std::string>{"IF;", "IF;", "IF;"}));
}

TEST(DispatchQuit, ClosesWithoutAnAnswer) {
    FakeRadio radio;
    rigctld::Session session;
    const auto answer = rigctld::answer(rigctld::parseRequest("q"), session, radio);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->close);
    EXPECT_EQ(answer->text, "");
}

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

TEST(KeyedTransmitter, UnkeyingByTheClientReleasesIt) {
    FakeRadio radio;
    {
        rigctld::Session session;
        answerTo("T 1", radio, session);
        answerTo("T 0", radio, session);
        EXPECT_FALSE(session.keyed);
    }
    EXPECT_EQ(radio.unkeys, 0);
    EXPECT_EQ(radio.sent, (std::vector<std::string>{"TX;", "RX;"}));
}

TEST(DumpState, IsProtocolOneWithTheRadiosRangesAndEndsWithDone) {
    const std::string state = rigctld::dumpState();
    EXPECT_TRUE(state.starts_with("1\n"));
    EXPECT_NE(state.find("\n100000.000000 30000000.000000 0x3f "), std::string::npos);
    EXPECT_NE(state.find("\n0x3f 10\n"), std::string::npos);
    EXPECT_NE(state.find("\nptt_type=0x1\n"), std::string::npos);
    EXPECT_TRUE(state.ends_with("\ndone\n"));
}

}  // namespace
