// SPDX-License-Identifier: GPL-3.0-or-later
// The radio's model from its ID reply, and what each model is called and can do.
#include <gtest/gtest.h>

#include <string_view>

#include "radio/radio_model.h"

namespace {

// An ID reply is turned into a model by radioModelOf, and that model is the key for both the name
// and the receive-only flag. Both lookups must also cope with the model none.
TEST(RadioModel, TheIdReplyNamesTheModelOnce) {
    struct Case {
        std::string_view reply;
        radio::RadioModel model;
        std::string_view name;
        bool receivesOnly;
    };
    // An unknown number, a reply cut short and an empty one all end as none, with an empty name.
    // Its false for receivesOnly therefore does not say that the radio can transmit.
    for (const Case& c : {
             Case{"ID004;", radio::RadioModel::ts440s, "a Kenwood TS-440S", false},
             Case{"ID005;", radio::RadioModel::r5000, "a Kenwood R-5000", true},
             Case{"ID006;", radio::RadioModel::none, "", false},
             Case{"ID00", radio::RadioModel::none, "", false},
             Case{"", radio::RadioModel::none, "", false},
         }) {
        const radio::RadioModel model = radio::radioModelOf(c.reply);
        EXPECT_EQ(model, c.model) << c.reply;
        EXPECT_EQ(radio::radioName(model), c.name) << c.reply;
        EXPECT_EQ(radio::receivesOnly(model), c.receivesOnly) << c.reply;
    }
}

}  // namespace
