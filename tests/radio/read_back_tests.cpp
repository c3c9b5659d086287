// SPDX-License-Identifier: GPL-3.0-or-later
// What proves a write: the read-back query each write is followed by, and
// what the replies after it say of it.
#include "radio/read_back.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string status14074UsbA = "IF00014074000     +00000000002000    ;";

TEST(ReadBack, EachWriteIsFollowedByTheQueryThatShowsItsValue) {
    const struct {
        const char* write;
        const char* query;
    } cases[] = {
        {"FA00014074000;", "FA;"},
        {"FB00007074000;", "FB;"},
        {"MD3;", "IF;"},
        {"SP1;", "IF;"},
        {"FN1;", "IF;"},
        {"TX;", "IF;"},
        {"RX;", "IF;"},
        {"MW0012345;", "ID;"},
        {"RT1;", "IF;"},
        {"XT0;", "IF;"},
        {"SC1;", "IF;"},
        {"MC 12;", "IF;"},
        {"RU;", "ID;"},
        {"LK1;", "ID;"},
        {"UP;", "ID;"},
    };
    for (const auto& c : cases) EXPECT_EQ(radio::readBackQuery(c.write), c.query) << c.write;
}

TEST(ReadBack, OnlyAReplyCarryingTheWrittenValueProvesTheWrite) {
    std::string keyed = status14074UsbA;
    // Indexes here count from 0, one less than the reply positions: 28 is the transmit flag, 30
    // the VFO, 23 the RIT flag, and 26 and 27 the memory channel.
    keyed[28] = '1';
    std::string onB = status14074UsbA;
    onB[30] = '1';
    std::string ritOn = status14074UsbA;
    ritOn[23] = '1';
    std::string onChannel12 = status14074UsbA;
    onChannel12.replace(26, 2, "12");
    // A refusal wins even when a complete reply follows it. Without one, a reply with other
    // letters or without its semicolon counts as unanswered, while a matching, finished reply with
    // another value is notShown. "IF00014074000;" is finished but ends before the split flag, so
    // it is notShown and not unanswered. RX; is proved by the transmit flag being '0', the reverse
    // of TX;.
    const struct {
        std::string write;
        std::string replies;
        radio::Proof proof;
    } cases[] = {
        {"FA00014074000;", "FA00014074000;", radio::Proof::shown},
        {"FA00014074000;", "FA00007050000;", radio::Proof::notShown},
        {"FA00014074000;", "?;FA00007050000;", radio::Proof::refused},
        {"FA00014074000;", "", radio::Proof::unanswered},
        {"FA00014074000;", "ID004;", radio::Proof::unanswered},  // a late answer to something else
        {"FA00014074000;", "FA0001407", radio::Proof::unanswered},
        {"MD2;", status14074UsbA, radio::Proof::shown},
        {"MD3;", status14074UsbA, radio::Proof::notShown},
        {"TX;", keyed, radio::Proof::shown},
        {"TX;", status14074UsbA, radio::Proof::notShown},
        {"RX;", status14074UsbA, radio::Proof::shown},
        {"RX;", keyed, radio::Proof::notShown},
        {"FN1;", onB, radio::Proof::shown},
        {"FN1;", status14074UsbA, radio::Proof::notShown},
        {"SP0;", status14074UsbA, radio::Proof::shown},
        {"SP1;", "IF00014074000;", radio::Proof::notShown},  // cut short: shows nothing
        {"MW0012345;", "ID004;", radio::Proof::shown},       // a barrier only
        {"RT1;", ritOn, radio::Proof::shown},
        {"RT1;", status14074UsbA, radio::Proof::notShown},
        {"MC 12;", onChannel12, radio::Proof::shown},
        {"MC 13;", onChannel12, radio::Proof::notShown},
    };
    for (const auto& c : cases) EXPECT_EQ(radio::proofOf(c.write, c.replies), c.proof) << c.write << " " << c.replies;
}

}  // namespace
