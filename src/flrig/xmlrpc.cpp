// SPDX-License-Identifier: GPL-3.0-or-later
// The XML-RPC subset, read by recursive descent over the document's tags.
#include "flrig/xmlrpc.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace flrig {
namespace {

// XML's four blanks only. std::isspace would follow the locale and also take vertical tab and form
// feed, which XML has no place for.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ASCII only: a byte of 0x80 or above ends the name, and nextTag() then refuses the tag because
// neither a blank, '>' nor "/>" follows.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == ':';
}

// Writes the shortest UTF-8 form: U+00E9 becomes C3 A9, U+20AC becomes E2 82 AC, U+1F600 becomes
// F0 9F 98 80. It checks nothing itself, so reference() must pass the code through
// allowedCharacter() first.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A code point XML allows in a document.
bool allowedCharacter(std::uint32_t code) {
    if (code == 0x9 || code == 0xA || code == 0xD) return true;
    if (code < 0x20) return false;
    // Surrogates are halves of UTF-16 pairs; encoded on their own they would make invalid UTF-8.
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    return code != 0xFFFE && code != 0xFFFF && code <= 0x10FFFF;
}

// An entity as it stands between '&' and ';', and the one character it decodes to.
struct Predefined {
    std::string_view name;
    char character;
};
constexpr std::array<Predefined, 5> predefined{{{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}}};

// One tag as nextTag() read it. The two flags are never both set: "</name/>" is refused.
struct Tag {
    std::string name;
    bool closing = false;      // </name>
    bool selfClosing = false;  // <name/>
};

// A cursor over the document that only moves forward, save for one look-ahead in typed(). Each
// method starts at pos_ and leaves it just after what it took; on failure it returns false or
// nullopt with the reason in error_, and the whole parse is given up. The counters and error_ are
// never reset, so a Reader serves one call().
class Reader {
public:
    explicit Reader(std::string_view document) : doc_(document) {}

    std::variant<MethodCall, ParseError> call() {
        MethodCall call;
        if (!prolog()) return failure();
        if (!expectOpen("methodCall")) return failure();
        if (!expectOpen("methodName")) return failure();
        auto name = text();
        if (!name || !expectClose("methodName")) return failure();
        // text() does not trim, so a name of blanks passes here and blanks around a name stay part
        // of it.
        if (name->empty()) return ParseError{"the methodName is empty"};
        call.name = std::move(*name);
        auto tag = nextTag();
        if (!tag) return failure();
        // params is optional: without it the tag just read must already be </methodCall>. An empty
        // <params/> has no closing tag to read, so params() is skipped and the list stays empty.
        if (!tag->closing && tag->name == "params") {
            if (!tag->selfClosing && !params(call.params)) return failure();
            tag = nextTag();
            if (!tag) return failure();
        }
        if (!tag->closing || tag->name != "methodCall")
            return ParseError{"<methodCall> holds more than a name and params"};
        if (!epilog()) return failure();
        return call;
    }

private:
    ParseError failure() const { return ParseError{error_.empty() ? "malformed document" : error_}; }

    // Keeps the first reason, the one nearest the cause, when callers further out fail as well.
    // Returns false so that a check can end with "return fail(...)".
    bool fail(std::string what) {
        if (error_.empty()) error_ = std::move(what);
        return false;
    }

    bool atEnd() const { return pos_ >= doc_.size(); }
    bool startsWith(std::string_view text) const { return doc_.substr(pos_).starts_with(text); }

    // Blanks, comments and processing instructions, where the document may have them.
    bool skipMisc(bool instructions) {
        // Loops because blanks, comments and instructions may follow each other in any order; it
        // stops at the first byte that starts none of them.
        for (;;) {
            while (!atEnd() && isSpace(doc_[pos_])) ++pos_;
            if (startsWith("<!--")) {
                // The search starts behind the opening "<!--", so that "<!-->" does not count as a
                // comment that closes itself.
                const std::size_t end = doc_.find("-->", pos_ + 4);
                if (end == std::string_view::npos) return fail("a comment is not closed");
                pos_ = end + 3;
            } else if (instructions && startsWith("<?")) {
                const std::size_t end = doc_.find("?>", pos_ + 2);
                if (end == std::string_view::npos) return fail("a processing instruction is not closed");
                pos_ = end + 2;
            } else if (startsWith("<!")) {
                // Comments were matched above, so whatever else starts with "<!" is a declaration
                // or CDATA.
                return fail("DOCTYPE, entity declarations and CDATA are refused");
            } else {
                return true;
            }
        }
    }

    bool prolog() {
        // A UTF-8 byte order mark counts only as the very first bytes; anywhere else it is
        // ordinary text.
        if (startsWith("\xEF\xBB\xBF")) pos_ += 3;
        return skipMisc(true);
    }

    bool epilog() {
        if (!skipMisc(true)) return false;
        return atEnd() || fail("bytes follow </methodCall>");
    }

    std::optional<Tag> nextTag() {
        // Between tags blanks and comments are skipped, but not instructions: "<?" gets through
        // here and fails below as a tag without a name.
        if (!skipMisc(false)) return std::nullopt;
        if (atEnd() || doc_[pos_] != '<') {
            fail(atEnd() ? "the document ends inside an element" : "text stands where an element belongs");
            return std::nullopt;
        }
        ++pos_;
        Tag tag;
        if (!atEnd() && doc_[pos_] == '/') {
            tag.closing = true;
            ++pos_;
        }
        const std::size_t start = pos_;
        while (!atEnd() && isNameChar(doc_[pos_])) ++pos_;
        if (pos_ == start) {
            fail("a tag has no name");
            return std::nullopt;
        }
        tag.name = std::string(doc_.substr(start, pos_ - start));
        while (!atEnd() && isSpace(doc_[pos_])) ++pos_;
        // Only an opening tag may end in "/>"; for a closing one the '/' falls through to the
        // refusal below.
        if (!tag.closing && startsWith("/>")) {
            tag.selfClosing = true;
            pos_ += 2;
        } else if (!atEnd() && doc_[pos_] == '>') {
            ++pos_;
        } else {
            // After the name and its blanks only the tag's end may come, so any other byte is
            // taken for the start of an attribute.
            fail(atEnd() ? "the document ends inside a tag" : "attributes are not taken (<" + tag.name + ">)");
            return std::nullopt;
        }
        // Bounds the work where valueLimit does not reach, as with tags that hold no value. With
        // valueLimit at 1024 this allows 8192 tags; a tag that typed() reads twice counts twice.
        if (++tags_ > 8 * valueLimit) {
            fail("too many elements");
            return std::nullopt;
        }
        return tag;
    }

    // <name>, or <name/> when `selfClosing` is given.
    bool expectOpen(std::string_view name, bool* selfClosing = nullptr) {
        const auto tag = nextTag();
        if (!tag) return false;
        if (tag->closing || tag->name != name)
            return fail("<" + std::string(name) + "> expected, <" + tag->name + "> found");
        if (tag->selfClosing) {
            if (!selfClosing) return fail("<" + std::string(name) + "/> cannot be empty");
            *selfClosing = true;
        } else if (selfClosing) {
            *selfClosing = false;
        }
        return true;
    }

    bool expectClose(std::string_view name) {
        const auto tag = nextTag();
        if (!tag) return false;
        if (!tag->closing || tag->name != name) {
            return fail("</" + std::string(name) + "> expected, <" + (tag->closing ? "/" : "") + tag->name + "> found");
        }
        return true;
    }

    // Character data up to the next tag, its references decoded.
    std::optional<std::string> text() {
        std::string out;
        while (!atEnd() && doc_[pos_] != '<') {
            const char c = doc_[pos_];
            if (c == '&') {
                if (!reference(out)) return std::nullopt;
                continue;
            }
            // The cast matters where char is signed: bytes of UTF-8 sequences would be negative
            // there and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20 && !isSpace(c)) {
                fail("a control character stands in the text");
                return std::nullopt;
            }
            out += c;
            ++pos_;
        }
        if (atEnd()) {
            fail("the document ends inside an element");
            return std::nullopt;
        }
        // Stricter than between tags: a comment inside character data is refused too, so one text
        // is always one unbroken run.
        if (startsWith("<!")) {
            fail("DOCTYPE, entity declarations and CDATA are refused");
            return std::nullopt;
        }
        return out;
    }

    bool reference(std::string& out) {
        const std::size_t end = doc_.find(';', pos_);
        // The ';' found may belong to much later text, hence the distance limit. The longest
        // reference needed, "&#x10FFFF;", has its ';' 9 bytes after the '&'.
        if (end == std::string_view::npos || end - pos_ > 10) return fail("a bare '&' stands in the text");
        const std::string_view name = doc_.substr(pos_ + 1, end - pos_ - 1);
        // Moving past the reference before decoding it means its result is never read again:
        // "&amp;lt;" gives the text "&lt;", not '<'.
        pos_ = end + 1;
        for (const Predefined& entity : predefined) {
            if (name == entity.name) {
                out += entity.character;
                return true;
            }
        }
        if (name.size() < 2 || name[0] != '#') return fail("the entity &" + std::string(name) + "; is refused");
        // XML takes a small 'x' only; with "&#X41;" the 'X' is left among the decimal digits and
        // refused.
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        const auto [next, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        // The whole of the digits must be used up, so "&#12a;" fails, as does a sign, which
        // from_chars does not take for an unsigned number.
        if (digits.empty() || error != std::errc{} || next != digits.data() + digits.size() ||
            !allowedCharacter(code)) {
            return fail("a character reference is not a character XML allows");
        }
        appendUtf8(out, code);
        return true;
    }

    bool params(std::vector<Value>& into) {
        for (;;) {
            const auto tag = nextTag();
            if (!tag) return false;
            if (tag->closing && tag->name == "params") return true;
            if (tag->closing || tag->name != "param" || tag->selfClosing) return fail("<param> expected in <params>");
            Value value;
            // Each parameter starts at depth 0, while the count of values runs on across all
            // parameters.
            if (!this->value(value, 0) || !expectClose("param")) return false;
            into.push_back(std::move(value));
        }
    }

    // Reads one whole <value> element, its closing tag included. It and typed() call each other
    // for arrays and structs, so the depth check also bounds the stack.
    bool value(Value& out, int depth) {
        // Depths 0 to 16 pass: a value inside 16 nested arrays is taken, one inside 17 is refused.
        if (depth > depthLimit) return fail("values nest too deep");
        if (++values_ > valueLimit) return fail("too many values");
        bool empty = false;
        if (!expectOpen("value", &empty)) return false;
        if (empty) {
            out = Value{std::string{}};
            return true;
        }
        // Read before it is known whether a type follows. If </value> comes next this is the
        // string itself, blanks and all; if a type follows it may only be layout.
        auto leading = text();
        if (!leading) return false;
        if (startsWith("</")) {
            // No type: a string.
            if (!expectClose("value")) return false;
            out = Value{std::move(*leading)};
            return true;
        }
        for (const char c : *leading) {
            if (!isSpace(c)) return fail("text stands beside a typed value");
        }
        const auto tag = nextTag();
        if (!tag) return false;
        if (tag->closing) return fail("a <value> closes with </" + tag->name + ">");
        if (!typed(*tag, out, depth)) return false;
        return expectClose("value");
    }

    // Called with the type's opening tag already taken; must take its closing tag too, but leave
    // </value> to value(). It sets `out` only on success.
    bool typed(const Tag& tag, Value& out, int depth) {
        const std::string& type = tag.name;
        if (type == "array") {
            if (tag.selfClosing) return fail("<array/> needs its <data>");
            Array items;
            bool empty = false;
            if (!expectOpen("data", &empty)) return false;
            if (!empty) {
                for (;;) {
                    // value() reads its own opening tag, so the tag is read here only to see
                    // whether </data> has come, then the position goes back.
                    const std::size_t mark = pos_;
                    const auto next = nextTag();
                    if (!next) return false;
                    if (next->closing && next->name == "data") break;
                    pos_ = mark;
                    Value item;
                    if (!value(item, depth + 1)) return false;
                    items.push_back(std::move(item));
                }
            }
            if (!expectClose("array")) return false;
            out = Value{std::move(items)};
            return true;
        }
        if (type == "struct") {
            Struct members;
            if (!tag.selfClosing) {
                for (;;) {
                    const auto next = nextTag();
                    if (!next) return false;
                    if (next->closing && next->name == "struct") break;
                    if (next->closing || next->name != "member" || next->selfClosing) {
                        return fail("<member> expected in <struct>");
                    }
                    if (!expectOpen("name")) return false;
                    auto name = text();
                    if (!name || !expectClose("name")) return false;
                    Value member;
                    if (!value(member, depth + 1) || !expectClose("member")) return false;
                    // Members keep the document's order, and a repeated name is kept twice rather
                    // than replaced.
                    members.emplace_back(std::move(*name), std::move(member));
                }
            }
            out = Value{std::move(members)};
            return true;
        }
        std::string content;
        // An empty element leaves the content empty: that is a valid <string/>, but the number and
        // boolean checks below refuse it.
        if (!tag.selfClosing) {
            auto read = text();
            if (!read || !expectClose(type)) return false;
            content = std::move(*read);
        }
        if (type == "string") {
            out = Value{std::move(content)};
            return true;
        }
        if (type == "i4" || type == "int") {
            std::int32_t number = 0;
            const char* first = content.data();
            // XML-RPC allows a leading '+', which from_chars does not.
            if (!content.empty() && content[0] == '+') ++first;
            const auto [next, error] = std::from_chars(first, content.data() + content.size(), number);
            // from_chars skips no blanks and stops at the first odd byte, so " 5" and "5x" both
            // fail; 2147483648 fails as out of range.
            if (content.empty() || error != std::errc{} || next != content.data() + content.size()) {
                return fail("<" + type + "> does not hold a 32-bit integer");
            }
            out = Value{number};
            return true;
        }
        if (type == "boolean") {
            if (content != "0" && content != "1") return fail("<boolean> holds neither 0 nor 1");
            out = Value{content == "1"};
            return true;
        }
        if (type == "double") {
            double number = 0;
            const char* first = content.data();
            if (!content.empty() && content[0] == '+') ++first;
            // The fixed format takes no exponent: for "1e3" it stops at the 'e' and the check
            // below refuses the rest.
            const auto [next, error] =
                std::from_chars(first, content.data() + content.size(), number, std::chars_format::fixed);
            // from_chars also accepts "inf" and "nan", which XML-RPC has no form for; isfinite()
            // turns them away.
            if (content.empty() || error != std::errc{} || next != content.data() + content.size() ||
                !std::isfinite(number)) {
                return fail("<double> does not hold a number");
            }
            out = Value{number};
            return true;
        }
        return fail("values of type <" + type + "> are not taken");
    }

    std::string_view doc_;
    // Never beyond doc_.size(): it moves only over bytes already matched. startsWith() relies on
    // this, since substr() throws for a start past the end.
    std::size_t pos_ = 0;
    std::size_t values_ = 0;
    std::size_t tags_ = 0;
    std::string error_;
};

// Calls itself for the items of arrays and structs. Their pointers are followed unchecked, so they
// must not be null; Value's own constructors always fill them.
void write(std::string& out, const Value& value) {
    out += "<value>";
    std::visit(
        [&out](const auto& data) {
            using T = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<T, std::int32_t>) {
                out += "<i4>" + std::to_string(data) + "</i4>";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += data ? "<boolean>1</boolean>" : "<boolean>0</boolean>";
            } else if constexpr (std::is_same_v<T, double>) {
                // Without a precision to_chars gives the fewest digits that read back as the same
                // double, and the fixed format keeps exponents out: 14074000.0 is written as
                // 14074000. The locale plays no part.
                std::array<char, 64> digits{};
                const auto [end, error] =
                    std::to_chars(digits.data(), digits.data() + digits.size(), data, std::chars_format::fixed);
                out +=
                    "<double>" + std::string(digits.data(), error == std::errc{} ? end : digits.data()) + "</double>";
            } else if constexpr (std::is_same_v<T, std::string>) {
                // Untyped, as flrig writes it: Hamlib's reader takes a typed
                // empty string for the text of its closing tag.
                out += escaped(data);
            } else if constexpr (std::is_same_v<T, std::shared_ptr<Array>>) {
                out += "<array><data>";
                for (const Value& item : *data) write(out, item);
                out += "</data></array>";
            } else {
                out += "<struct>";
                for (const auto& [name, member] : *data) {
                    out += "<member><name>" + escaped(name) + "</name>";
                    write(out, member);
                    out += "</member>";
                }
                out += "</struct>";
            }
        },
        value.data);
    out += "</value>";
}

constexpr std::string_view declaration = "<?xml version=\"1.0\"?>\r\n";

}  // namespace

// The result owns copies of its strings, so the document may go once this returns.
std::variant<MethodCall, ParseError> parseCall(std::string_view document) { return Reader(document).call(); }

std::string response(const Value& value) {
    std::string out(declaration);
    out += "<methodResponse><params><param>\r\n";
    // The line breaks stand outside <value>; inside an untyped one they would become part of the
    // string.
    write(out, value);
    out += "\r\n</param></params></methodResponse>\r\n";
    return out;
}

// The fault is an ordinary struct value, so its text is escaped by write() and callers must pass
// it unescaped.
std::string fault(int code, std::string_view text) {
    std::string out(declaration);
    out += "<methodResponse><fault>\r\n";
    write(out, Value{Struct{{"faultCode", Value{static_cast<std::int32_t>(code)}},
                            {"faultString", Value{std::string(text)}}}});
    out += "\r\n</fault></methodResponse>\r\n";
    return out;
}

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        // Each character is looked at once, so the '&' of an entity just written is not escaped
        // again. Quotes stay as they are, which makes the result unfit for attribute values.
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace flrig
