// SPDX-License-Identifier: GPL-3.0-or-later
// The flrig port's framing between a client's bytes and the Station's
// requests: calls in order on one connection, faults that keep it, HTTP
// errors that close it.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "flrig/framing.h"
#include "flrig/http.h"

namespace {

// Feeds HTTP requests to the framing and plays the Station's part by hand. framedCall wraps one
// method call in a POST with the right length; serve takes each request the framing hands out,
// gives its answer before asking for the next, and gathers the bytes meant for the client. The
// tests judge that text together with the framing's state: whether it is finished, still wants
// input or has requests due.
std::string framedCall(std::string_view method, std::string_view params = "", std::string_view headers = "") {
    const std::string body = "<?xml version=\"1.0\"?><methodCall><methodName>" + std::string(method) + "</methodName>" +
                             std::string(params) + "</methodCall>";
    return "POST /RPC2 HTTP/1.1\r\n" + std::string(headers) + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Answers what the framing asks as a Station would, and collects the output.
std::string serve(flrig::XmlRpcFraming& framing, std::vector<rigctld::Verb>* asked = nullptr) {
    std::string out;
    while (auto parsed = framing.next()) {
        // Some calls are answered without the Station, like main.get_version, so there can be
        // output that belongs to no request seen here.
        out += framing.takeOutput();
        const auto* request = std::get_if<rigctld::Request>(&*parsed);
        EXPECT_NE(request, nullptr);
        if (!request) break;
        if (asked) asked->push_back(request->verb);
        // A frequency is answered with a value line, and other verbs with the result code a set
        // command gets.
        framing.answered({request->verb == rigctld::Verb::getFreq ? "14074000\n" : "RPRT 0\n"});
    }
    return out + framing.takeOutput();
}

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
    return found;
}

TEST(FlrigFraming, AnswersCallsInOrderOnOneConnection) {
    flrig::XmlRpcFraming framing;
    framing.feed(framedCall("rig.get_vfo") +
                 framedCall("rig.set_ptt", "<params><param><value><i4>1</i4></value></param></params>") +
                 framedCall("main.get_version"));
    std::vector<rigctld::Verb> asked;
    const std::string out = serve(framing, &asked);
    // Two verbs for three calls: main.get_version never reaches the Station, yet it has its own
    // 200 among the three counted below.
    EXPECT_EQ(asked, (std::vector<rigctld::Verb>{rigctld::Verb::getFreq, rigctld::Verb::setPtt}));
    EXPECT_EQ(count(out, "HTTP/1.1 200 OK\r\n"), 3U);
    const std::size_t frequency = out.find("<value>14074000</value>");
    const std::size_t version = out.find(std::string(flrig::servedVersion));
    EXPECT_NE(frequency, std::string::npos);
    EXPECT_LT(frequency, version);
    EXPECT_FALSE(framing.finished());
    EXPECT_FALSE(framing.hasRequests());
}

TEST(FlrigFraming, AMalformedCallGetsAFaultAndTheConnectionStays) {
    flrig::XmlRpcFraming framing;
    // The closing methodCall tag is left out, but Content-Length is right for what is sent. The
    // end of the bad call is therefore known, and the good one behind it can still be read.
    const std::string bad = "<methodCall><methodName>x</methodName>";
    framing.feed("POST / HTTP/1.1\r\nContent-Length: " + std::to_string(bad.size()) + "\r\n\r\n" + bad +
                 framedCall("rig.get_vfo"));
    const std::string out = serve(framing);
    EXPECT_NE(out.find("<name>faultCode</name><value><i4>-32700</i4>"), std::string::npos);
    EXPECT_NE(out.find("<value>14074000</value>"), std::string::npos);
    EXPECT_FALSE(framing.finished());
}

TEST(FlrigFraming, WhatCannotBeFramedClosesTheConnection) {
    flrig::XmlRpcFraming framing;
    // The announced length alone brings the refusal. Where the next request starts is then
    // unknown, so the call behind it must get no answer.
    framing.feed("POST / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n" + framedCall("rig.get_vfo"));
    const std::string out = serve(framing);
    EXPECT_TRUE(out.starts_with("HTTP/1.1 413 "));
    EXPECT_EQ(out.find("200 OK"), std::string::npos);
    EXPECT_TRUE(framing.finished());
    EXPECT_FALSE(framing.wantsInput());
}

TEST(FlrigFraming, ClosesAfterTheAnswerWhenAsked) {
    flrig::XmlRpcFraming framing;
    // The second call is already in the buffer when the first asks to close, and it must stay
    // unanswered.
    framing.feed(framedCall("main.get_version", "", "Connection: close\r\n") + framedCall("rig.get_vfo"));
    const std::string out = serve(framing);
    EXPECT_EQ(count(out, "HTTP/1.1 200 OK"), 1U);
    EXPECT_NE(out.find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(framing.finished());
}

TEST(FlrigFraming, TakesNoMoreThanOneRequestCanHold) {
    flrig::XmlRpcFraming framing;
    // One byte more than the largest head and body together, with no line end anywhere. It all
    // counts as head, hence 431 and not 413.
    framing.feed(std::string(flrig::headLimit + flrig::bodyLimit + 1, 'x'));
    EXPECT_FALSE(framing.wantsInput());
    EXPECT_TRUE(framing.hasRequests());  // its refusal is due
    EXPECT_TRUE(serve(framing).starts_with("HTTP/1.1 431 "));
}

TEST(FlrigEndpoint, DefaultsToLoopbackPort12345) {
    const auto endpoint = flrig::parseEndpoint("");
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(rigctld::endpointText(*endpoint), "127.0.0.1:12345");
    EXPECT_EQ(rigctld::endpointText(*flrig::parseEndpoint("12346")), "127.0.0.1:12346");
    // The host has to be a numeric address here; a name is turned down even with a good port.
    EXPECT_FALSE(flrig::parseEndpoint("localhost:12345"));
}

}  // namespace
