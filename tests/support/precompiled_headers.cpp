// SPDX-License-Identifier: GPL-3.0-or-later
// The translation unit that owns the test programs' precompiled header;
// it has no code of its own.
