// SPDX-License-Identifier: GPL-3.0-or-later
// XML-RPC's documents: a methodCall parsed, a methodResponse or a fault
// written. Pure: bytes in, values out; no I/O.
//
// The parser is strict and small on purpose: the subset XML-RPC uses, and
// no more. It takes an XML declaration, processing instructions and comments
// before the root; no DOCTYPE, no CDATA, no attributes, and of the entities
// only the five predefined ones and character references, so that nothing
// in a document can make it grow. Its nesting and its number of values are
// bounded. Every failure is a ParseError saying what was wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace flrig {

// Deeper nesting than this (of arrays and structs in values) is refused.
inline constexpr int depthLimit = 16;
// More values than this in one call are refused.
inline constexpr std::size_t valueLimit = 1024;

struct Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Struct = std::vector<Member>;

// i4/int, boolean, double, string (also a value without a type), array, struct.
struct Value {
    using Data = std::variant<std::int32_t, bool, double, std::string, std::shared_ptr<Array>, std::shared_ptr<Struct>>;
    Data data = std::string{};

    Value() = default;
    Value(std::int32_t number) : data(number) {}
    Value(bool flag) : data(flag) {}
    Value(double number) : data(number) {}
    Value(std::string text) : data(std::move(text)) {}
    Value(const char* text) : data(std::string(text)) {}
    Value(Array items) : data(std::make_shared<Array>(std::move(items))) {}
    Value(Struct members) : data(std::make_shared<Struct>(std::move(members))) {}
};

struct MethodCall {
    std::string name;
    std::vector<Value> params;
};

struct ParseError {
    std::string what;
};

std::variant<MethodCall, ParseError> parseCall(std::string_view document);

// A methodResponse holding one value.
std::string response(const Value&);
// A methodResponse holding a fault: its code and its text.
std::string fault(int code, std::string_view text);

// The text with &, < and > escaped, for element content.
std::string escaped(std::string_view text);

}  // namespace flrig
