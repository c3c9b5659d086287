// SPDX-License-Identifier: GPL-3.0-or-later
// The XML-RPC reader takes what clients send and refuses what could make a
// document grow or hide something; the writer's output is what clients read.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "flrig/xmlrpc.h"

namespace {

// The inner text goes in raw, right after a fixed method name, so a case can pass well-formed
// params or deliberately broken markup and still have a correct document around it.
std::string documentOf(std::string_view inner) {
    return "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>rig.set_vfo</methodName>" + std::string(inner) +
           "</methodCall>\r\n";
}

// ADD_FAILURE marks the test as failed but lets it run on, so a refused document comes back as a
// call with an empty name and no params. The document is printed with the reason, since many
// callers build theirs on the spot.
flrig::MethodCall parsedCall(const std::string& document) {
    auto parsed = flrig::parseCall(document);
    if (const auto* error = std::get_if<flrig::ParseError>(&parsed)) {
        ADD_FAILURE() << "refused: " << error->what << "\n" << document;
        return {};
    }
    return std::get<flrig::MethodCall>(parsed);
}

// An accepted document gives "(taken)", which contains none of the fragments the refusal table
// looks for, so a case that is wrongly accepted fails its search just as one refused for another
// reason does.
std::string refusal(const std::string& document) {
    auto parsed = flrig::parseCall(document);
    if (const auto* error = std::get_if<flrig::ParseError>(&parsed)) return error->what;
    return "(taken)";
}

TEST(XmlRpcCall, TakesWhatFldigiHamlibAndPythonSend) {
    // Hamlib: a processing instruction of its own, typed params.
    const auto hamlib = parsedCall(
        "<?xml "
        "version=\"1.0\"?>\r\n<?clientid=\"hamlib(1234)\"?>\r\n<methodCall><methodName>rig.set_vfoA</methodName>\r\n"
        "<params><param><value><double>14074000</double></value></param></params></methodCall>\r\n");
    EXPECT_EQ(hamlib.name, "rig.set_vfoA");
    // ASSERT rather than EXPECT: a refused document leaves no params, and the test must stop here
    // before params[0] is read.
    ASSERT_EQ(hamlib.params.size(), 1U);
    // std::get throws when the variant holds another type, so this line checks that the parser
    // chose double as well as the value it read.
    EXPECT_EQ(std::get<double>(hamlib.params[0].data), 14074000.0);
    // Python's xmlrpc.client: indented, an empty <params>.
    const auto python = parsedCall(
        "<?xml version='1.0'?>\n<methodCall>\n<methodName>rig.get_vfo</methodName>\n<params>\n</params>\n"
        "</methodCall>\n");
    EXPECT_EQ(python.name, "rig.get_vfo");
    EXPECT_TRUE(python.params.empty());
    // XmlRpc++ (fldigi): an untyped string, no params at all.
    EXPECT_EQ(std::get<std::string>(
                  parsedCall(documentOf("<params><param><value>USB</value></param></params>")).params[0].data),
              "USB");
    EXPECT_TRUE(parsedCall("<methodCall><methodName>rig.get_ptt</methodName></methodCall>").params.empty());
}

TEST(XmlRpcCall, ReadsEveryTypeItTakes) {
    // Eight params in a fixed order, which the checks below follow by index: two integers, a
    // boolean, a string, an array, a struct and two empty values. A param added in the middle
    // shifts every later index.
    const auto call = parsedCall(documentOf(
        "<params><param><value><i4>-7</i4></value></param><param><value><int>+12</int></value></param>"
        "<param><value><boolean>1</boolean></value></param><param><value><string>a &lt;b&gt; &amp; &#65;&#x42;"
        "</string></value></param><param><value><array><data><value>x</value><value><i4>1</i4></value></data>"
        "</array></value></param><param><value><struct><member><name>k</name><value>v</value></member></struct>"
        "</value></param><param><value/></param><param><value><string/></value></param></params>"));
    ASSERT_EQ(call.params.size(), 8U);
    EXPECT_EQ(std::get<std::int32_t>(call.params[0].data), -7);
    EXPECT_EQ(std::get<std::int32_t>(call.params[1].data), 12);
    EXPECT_TRUE(std::get<bool>(call.params[2].data));
    // Named entities and both forms of character reference are decoded: &#65; is decimal 65, "A",
    // and &#x42; is hexadecimal 42, decimal 66, "B".
    EXPECT_EQ(std::get<std::string>(call.params[3].data), "a <b> & AB");
    const auto& items = *std::get<std::shared_ptr<flrig::Array>>(call.params[4].data);
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(std::get<std::string>(items[0].data), "x");
    // A struct is held as a sequence of name and value pairs, so a member is reached by position
    // and its name is the pair's first half.
    const auto& members = *std::get<std::shared_ptr<flrig::Struct>>(call.params[5].data);
    ASSERT_EQ(members.size(), 1U);
    EXPECT_EQ(members[0].first, "k");
    // A self-closed value and a self-closed string inside a value both read as an empty string,
    // not as a missing param.
    EXPECT_EQ(std::get<std::string>(call.params[6].data), "");
    EXPECT_EQ(std::get<std::string>(call.params[7].data), "");
}

// The document is an owned string because most cases build theirs at run time, while the two views
// point at literals. The last field is only a fragment of the expected reason, so the wording
// around it may change.
struct Refused {
    std::string_view what;
    std::string document;
    std::string_view because;
};

// Each round wraps the text so far in one more array, so nested(2) is two arrays around a single
// string. With depthLimit + 1 the document goes one array past the limit while holding few values.
std::string nested(int depth) {
    std::string inner = "<value>x</value>";
    for (int i = 0; i < depth; ++i) inner = "<value><array><data>" + inner + "</data></array></value>";
    return "<params><param>" + inner + "</param></params>";
}

// The values lie side by side in one array, so the count grows while the depth stays the same.
// manyValues(3) writes four value elements: the three strings and the one that holds the array.
std::string manyValues(int count) {
    std::string inner;
    for (int i = 0; i < count; ++i) inner += "<value>x</value>";
    return "<params><param><value><array><data>" + inner + "</data></array></value></param></params>";
}

TEST(XmlRpcCall, RefusesWhatCouldGrowOrHide) {
    // Each document should break one rule, so that the fragment proves which check refused it. The
    // integer case is the closest one: 2147483648 is 2 to the power of 31, one more than the
    // largest signed 32-bit number.
    const Refused cases[] = {
        {"an entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;\">]>"
         "<methodCall><methodName>&lol2;</methodName></methodCall>",
         "DOCTYPE"},
        {"an external entity",
         "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><methodCall><methodName>&e;"
         "</methodName></methodCall>",
         "DOCTYPE"},
        {"an undeclared entity", documentOf("<params><param><value>&lol;</value></param></params>"), "&lol;"},
        {"CDATA", documentOf("<params><param><value><![CDATA[x]]></value></param></params>"), "CDATA"},
        {"an attribute", "<methodCall a=\"1\"><methodName>x</methodName></methodCall>", "attributes"},
        {"nesting past the limit", documentOf(nested(flrig::depthLimit + 1)), "deep"},
        {"too many values", documentOf(manyValues(static_cast<int>(flrig::valueLimit) + 1)), "too many"},
        {"an unclosed element", "<methodCall><methodName>x</methodName>", "ends"},
        {"a mismatched close", "<methodCall><methodName>x</methodCall>", "expected"},
        {"bytes after the root", "<methodCall><methodName>x</methodName></methodCall><x/>", "follow"},
        {"another root", "<methodResponse></methodResponse>", "<methodCall> expected"},
        {"an empty name", "<methodCall><methodName></methodName></methodCall>", "empty"},
        {"an integer past 32 bits", documentOf("<params><param><value><i4>2147483648</i4></value></param></params>"),
         "32-bit"},
        {"a boolean of 2", documentOf("<params><param><value><boolean>2</boolean></value></param></params>"),
         "neither"},
        {"a double that is no number", documentOf("<params><param><value><double>1e</double></value></param></params>"),
         "number"},
        {"base64", documentOf("<params><param><value><base64>AA==</base64></value></param></params>"), "not taken"},
        {"a control character", documentOf("<params><param><value>a\x01</value></param></params>"), "control"},
        {"a reference to NUL", documentOf("<params><param><value>&#0;</value></param></params>"), "character"},
        {"a bare ampersand", documentOf("<params><param><value>a & b</value></param></params>"), "bare"},
        {"text beside a typed value", documentOf("<params><param><value>x<i4>1</i4></value></param></params>"),
         "beside"},
        {"nothing", "", "ends"},
    };
    for (const Refused& refused : cases) {
        EXPECT_NE(refusal(refused.document).find(refused.because), std::string::npos)
            << refused.what << ": " << refusal(refused.document);
    }
}

TEST(XmlRpcResponse, WritesStringsUntypedAndEscaped) {
    // The whole response is compared byte for byte, line ends included, so any change in layout
    // shows here. The string stands directly in its value element, with no string tag around it.
    EXPECT_EQ(flrig::response(flrig::Value{"a<b&c"}),
              "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n<value>a&lt;b&amp;c</value>\r\n"
              "</param></params></methodResponse>\r\n");
    EXPECT_NE(flrig::response(flrig::Value{flrig::Array{flrig::Value{std::int32_t{1}}, flrig::Value{""}}})
                  .find("<value><array><data><value><i4>1</i4></value><value></value></data></array></value>"),
              std::string::npos);
}

TEST(XmlRpcResponse, AFaultCarriesItsCodeAndText) {
    // The text contains both angle brackets to show that a fault's string is escaped like any
    // other; the negative code shows that the sign is kept.
    const std::string fault = flrig::fault(-19, "read <only>");
    EXPECT_NE(fault.find("<fault>"), std::string::npos);
    EXPECT_NE(fault.find("<member><name>faultCode</name><value><i4>-19</i4></value></member>"), std::string::npos);
    EXPECT_NE(fault.find("<member><name>faultString</name><value>read &lt;only&gt;</value></member>"),
              std::string::npos);
}

TEST(XmlRpcResponse, WhatIsWrittenReadsBackAsACall) {
    // The writer's values in a call's params parse to the same values.
    const std::string value = flrig::response(flrig::Value{flrig::Array{flrig::Value{"LSB"}, flrig::Value{2.5}}});
    // The first opening tag and the last closing tag belong to the outermost value, so the cut
    // keeps the array whole with its inner values. The 8 is the length of the closing tag, which
    // rfind's position does not include.
    const std::size_t start = value.find("<value>");
    const std::size_t end = value.rfind("</value>") + 8;
    const auto call =
        parsedCall(documentOf("<params><param>" + value.substr(start, end - start) + "</param></params>"));
    const auto& items = *std::get<std::shared_ptr<flrig::Array>>(call.params.at(0).data);
    EXPECT_EQ(std::get<std::string>(items.at(0).data), "LSB");
    // 2.5 has an exact binary form, so it can be compared for equality after being written as text
    // and parsed again.
    EXPECT_EQ(std::get<double>(items.at(1).data), 2.5);
}

}  // namespace
