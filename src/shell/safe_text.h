// SPDX-License-Identifier: GPL-3.0-or-later
// Text bound for the terminal's plain stdout and stderr (the link check's
// report, the last words of a failing run), made safe to print.
//
// Paths and radio bytes may hold control bytes: an ESC in a device name
// must not drive the operator's terminal. Control bytes 0x00-0x1F (the
// newline aside) and DEL become \xHH; everything else, UTF-8 included, stays.
#pragma once

#include <string>
#include <string_view>

namespace shell {

std::string safeText(std::string_view text);

}  // namespace shell
