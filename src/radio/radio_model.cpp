// SPDX-License-Identifier: GPL-3.0-or-later
#include "radio/radio_model.h"

#include <array>
#include <string>

#include "radio/protocol.h"

namespace radio {

namespace {

// Turns an identification reply into a radio model and answers questions about that model from one
// constant table. radioModelOf searches the rows by the reply's digit, while radioName and
// receivesOnly look them up by model through rowOf. A further model therefore needs a row here as
// well as its enumerator.
struct ModelRow {
    char digit;  // the ID reply's model digit
    RadioModel model;
    std::string_view name;
    bool receivesOnly;
};

constexpr std::array<ModelRow, 2> models{{
    {'4', RadioModel::ts440s, "a Kenwood TS-440S", false},
    {'5', RadioModel::r5000, "a Kenwood R-5000", true},
}};

const ModelRow* rowOf(RadioModel model) {
    for (const ModelRow& row : models)
        if (row.model == model) return &row;
    // RadioModel::none has no row and ends here; callers must test for null.
    return nullptr;
}

}  // namespace

RadioModel radioModelOf(std::string_view reply) {
    const std::string digit = piece(reply, idReply::model);
    // A reply shorter than five characters gives an empty piece, so the size test has to precede
    // front().
    for (const ModelRow& row : models)
        if (digit.size() == 1 && digit.front() == row.digit) return row.model;
    return RadioModel::none;
}

std::string_view radioName(RadioModel model) {
    const ModelRow* row = rowOf(model);
    return row == nullptr ? std::string_view() : row->name;
}

bool receivesOnly(RadioModel model) {
    const ModelRow* row = rowOf(model);
    return row != nullptr && row->receivesOnly;
}

}  // namespace radio
