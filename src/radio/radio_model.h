// SPDX-License-Identifier: GPL-3.0-or-later
// The radio's model, decoded once from its reply to "ID;", for every layer
// that asks which radio it speaks to (the screens, the link check, the
// service, the control port).
//
// One row a model: the digit its ID reply carries, its name as the
// messages give it, whether it is a receiver only. The fifth character of
// the reply decides, as the radio's own program read it; a reply without
// a known digit there is no model (RadioModel::none), never an error.
#pragma once

#include <string_view>

namespace radio {

enum class RadioModel { none, ts440s, r5000 };

// "ID004;" a TS-440S, "ID005;" an R-5000; none for anything else.
RadioModel radioModelOf(std::string_view reply);
// "a Kenwood TS-440S", "a Kenwood R-5000"; "" for none.
std::string_view radioName(RadioModel);
// The R-5000 receives only: no transmitter to key.
bool receivesOnly(RadioModel);

}  // namespace radio
