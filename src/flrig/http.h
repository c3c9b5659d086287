// SPDX-License-Identifier: GPL-3.0-or-later
// HTTP/1.1 as XML-RPC uses it: POST requests cut from a byte stream, and the
// responses written. Pure: bytes in, requests out.
//
// A request is its head (the request line and the headers, at most
// headLimit bytes) and a body of exactly Content-Length bytes, at most
// bodyLimit. A request without a length, with chunks, or of another method
// cannot be served: it is an Unservable, answered with its status and the
// connection closed, since what follows it cannot be found. HTTP/1.1 keeps
// the connection unless the client asks it closed; HTTP/1.0 closes it
// unless the client asks it kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace flrig {

inline constexpr std::size_t headLimit = std::size_t{8} * 1024;
inline constexpr std::size_t bodyLimit = std::size_t{64} * 1024;

struct HttpRequest {
    std::string body;
    bool keepAlive = true;
    std::size_t length = 0;  // bytes of the stream it took, head and body
};

struct Unservable {
    int status = 400;  // 400, 405, 411, 413, 431, 501, 505
    std::string why;
};

struct Incomplete {};

using HttpCut = std::variant<Incomplete, HttpRequest, Unservable>;

// The first request at the start of `bytes`.
HttpCut cutRequest(std::string_view bytes);

// A 200 response carrying an XML document.
std::string okResponse(std::string_view xml, bool keepAlive);
// The response to an Unservable; the connection closes after it.
std::string errorResponse(const Unservable&);

}  // namespace flrig
