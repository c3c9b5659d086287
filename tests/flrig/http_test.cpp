// SPDX-License-Identifier: GPL-3.0-or-later
// Requests cut from a client's stream by their Content-Length; what cannot
// be framed is refused with its status.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "flrig/http.h"

namespace {

// Checks how cutRequest takes one request off the front of a byte stream. The result is a request
// with its body, its length and whether to keep the connection, or Incomplete when more bytes are
// needed, or Unservable with an HTTP status. A caller skips the returned length to reach the next
// request, and errorResponse turns an Unservable into the reply that closes the connection.
std::string httpPost(std::string_view body, std::string_view headers = "") {
    return "POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n" + std::string(headers) +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

TEST(HttpRequest, IsCutByItsLengthAndKeepsTheConnection) {
    const std::string two = httpPost("<a/>") + httpPost("<bb/>");
    const auto first = std::get<flrig::HttpRequest>(flrig::cutRequest(two));
    EXPECT_EQ(first.body, "<a/>");
    EXPECT_TRUE(first.keepAlive);
    const auto second = std::get<flrig::HttpRequest>(flrig::cutRequest(std::string_view(two).substr(first.length)));
    EXPECT_EQ(second.body, "<bb/>");
    // The length covers head and body, so the two cuts use up the stream with no byte lost or read
    // twice.
    EXPECT_EQ(first.length + second.length, two.size());
}

TEST(HttpRequest, WaitsForTheWholeBody) {
    const std::string whole = httpPost("<methodCall/>");
    // Every prefix is tried, from no bytes at all to one byte short; none may be taken as a
    // request or refused as a bad one.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        EXPECT_TRUE(std::holds_alternative<flrig::Incomplete>(flrig::cutRequest(whole.substr(0, cut)))) << cut;
    }
}

TEST(HttpRequest, ClosesWhenTheClientAsks) {
    EXPECT_FALSE(std::get<flrig::HttpRequest>(flrig::cutRequest(httpPost("x", "Connection: close\r\n"))).keepAlive);
    // HTTP/1.0 closes unless the client asks to keep the connection, the reverse of HTTP/1.1.
    const std::string old = "POST / HTTP/1.0\r\nContent-Length: 1\r\n\r\nx";
    EXPECT_FALSE(std::get<flrig::HttpRequest>(flrig::cutRequest(old)).keepAlive);
    const std::string kept = "POST / HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx";
    EXPECT_TRUE(std::get<flrig::HttpRequest>(flrig::cutRequest(kept)).keepAlive);
    // Bare LF line ends are taken too.
    EXPECT_EQ(std::get<flrig::HttpRequest>(flrig::cutRequest("POST / HTTP/1.1\nContent-Length: 2\n\nab")).body, "ab");
}

struct Unframed {
    std::string_view what;
    std::string bytes;
    int status;
};

TEST(HttpRequest, WhatCannotBeFramedGetsItsStatus) {
    // The refusal must come as soon as the bytes allow it. The body over the limit is only
    // announced, never sent, and the head over the limit has no blank line to end it; waiting for
    // the rest would give Incomplete in both.
    const Unframed cases[] = {
        {"no length", "POST / HTTP/1.1\r\nHost: x\r\n\r\n<a/>", 411},
        {"a body over the limit",
         "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(flrig::bodyLimit + 1) + "\r\n\r\n", 413},
        {"a head over the limit", "POST / HTTP/1.1\r\nX: " + std::string(flrig::headLimit, 'a'), 431},
        {"a GET", "GET / HTTP/1.1\r\n\r\n", 405},
        {"chunks", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"HTTP/2", "POST / HTTP/2.0\r\n\r\n", 505},
        {"no version", "POST /\r\n\r\n", 400},
        {"a header without a colon", "POST / HTTP/1.1\r\nbroken\r\n\r\n", 400},
        {"two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
    };
    for (const Unframed& unframed : cases) {
        const auto cut = flrig::cutRequest(unframed.bytes);
        // get_if points into cut, so cut has to stay a named variable for as long as refused is
        // used.
        const auto* refused = std::get_if<flrig::Unservable>(&cut);
        ASSERT_NE(refused, nullptr) << unframed.what;
        EXPECT_EQ(refused->status, unframed.status) << unframed.what;
        const std::string answer = flrig::errorResponse(*refused);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(unframed.status) + " ")) << answer;
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
    }
}

TEST(HttpResponse, StartsAsHamlibLooksForIt) {
    const std::string answer = flrig::okResponse("<x/>", true);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n"));
    // Also pins Content-Length as the last header, straight before the blank line and the four
    // bytes of body.
    EXPECT_NE(answer.find("Content-Length: 4\r\n\r\n<x/>"), std::string::npos);
    EXPECT_EQ(answer.find("Connection: close"), std::string::npos);
    EXPECT_NE(flrig::okResponse("<x/>", false).find("Connection: close\r\n"), std::string::npos);
}

}  // namespace
