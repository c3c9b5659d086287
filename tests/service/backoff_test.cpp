// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "service/service.h"

namespace {

using std::chrono::seconds;

// Feeds each wait back into nextBackoff until eight are listed, so the doubling, the cap (30 after
// 16, not 32) and the staying at 30 are checked together.
TEST(Backoff, DoublesFromOneSecondToThirty) {
    std::vector<seconds> waits{service::firstBackoff};
    while (waits.size() < 8) waits.push_back(service::nextBackoff(waits.back()));
    EXPECT_EQ(waits, (std::vector<seconds>{seconds{1}, seconds{2}, seconds{4}, seconds{8}, seconds{16}, seconds{30},
                                           seconds{30}, seconds{30}}));
}

}  // namespace
