// SPDX-License-Identifier: GPL-3.0-or-later
// HTTP/1.1 requests cut by their Content-Length.
#include "flrig/http.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace flrig {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // Only ASCII letters change, whatever the locale; header names and Connection tokens are
    // compared in this form.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Splits the head into lines ended by CRLF (a bare LF is taken too).
std::string_view nextLine(std::string_view& head) {
    const std::size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    // Without a line feed the rest is the last line and the head becomes empty, which ends the
    // header loop in cutRequest.
    head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// The token must be given in lower case, since only the value is lowered. Whole items are
// compared: "Keep-Alive, Upgrade" holds "keep-alive", but "closed" does not match "close".
bool hasToken(std::string_view value, std::string_view token) {
    const std::string text = lower(value);
    std::size_t start = 0;
    // A trailing comma leaves start equal to the size, which substr still accepts and gives an
    // empty item.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = trimmed(
            std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (item == token) return true;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return false;
}

std::string_view reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

}  // namespace

// The checks run from the head's end through the request line and headers to the body, so a bad
// head is refused without waiting for its body. Incomplete means only that more bytes are needed:
// the caller keeps what it has and the cut starts afresh next time.
HttpCut cutRequest(std::string_view bytes) {
    std::size_t headEnd = bytes.find("\r\n\r\n");
    // npos is kept as it is, because adding 4 would wrap it round to 3.
    std::size_t bodyStart = headEnd == std::string_view::npos ? headEnd : headEnd + 4;
    // The earlier blank line ends the head, so a "\n\n" inside the body is not mistaken for it.
    // With no CRLF pair, headEnd is npos, the largest value, and any bare pair comes before it.
    if (const std::size_t bare = bytes.find("\n\n"); bare != std::string_view::npos && bare < headEnd) {
        headEnd = bare;
        bodyStart = bare + 2;
    }
    if (headEnd == std::string_view::npos) {
        // A client that never ends its head is refused here rather than buffered without end.
        if (bytes.size() > headLimit)
            return Unservable{431, "the request's head is over " + std::to_string(headLimit) + " bytes"};
        return Incomplete{};
    }
    // A head that is already complete can still be too long, when its last bytes arrived together
    // with the blank line.
    if (headEnd > headLimit)
        return Unservable{431, "the request's head is over " + std::to_string(headLimit) + " bytes"};
    std::string_view head = bytes.substr(0, headEnd);
    const std::string_view requestLine = nextLine(head);
    const std::size_t firstSpace = requestLine.find(' ');
    const std::size_t lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace)
        return Unservable{400, "a malformed request line"};
    const std::string_view method = requestLine.substr(0, firstSpace);
    const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(lastSpace + 1);
    // First and last space bound the target, so extra spaces land inside it: "POST  / HTTP/1.1"
    // gives " /" and is refused.
    if (target.empty() || target.find(' ') != std::string_view::npos)
        return Unservable{400, "a malformed request line"};
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        if (!version.starts_with("HTTP/")) return Unservable{400, "a malformed request line"};
        return Unservable{505, "only HTTP/1.1 and HTTP/1.0 are served"};
    }
    if (method != "POST") return Unservable{405, "XML-RPC calls are POST requests"};

    HttpRequest request;
    request.keepAlive = version == "HTTP/1.1";
    // Empty means no header was seen, which differs from a stated length of 0: that is a valid,
    // empty body.
    std::optional<std::size_t> length;
    while (!head.empty()) {
        const std::string_view line = nextLine(head);
        const std::size_t colon = line.find(':');
        // A line starting with a blank would continue the header before it; such folding is
        // refused, as is an empty name.
        if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' || line.front() == '\t') {
            return Unservable{400, "a malformed header line"};
        }
        const std::string name = lower(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "content-length") {
            std::size_t parsed = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
            // The digits must fill the whole value: "12a" stops early, "-1" does not parse as
            // unsigned, and a number too big for size_t sets the error. A repeated header passes
            // only if it gives the same number.
            if (value.empty() || error != std::errc{} || end != value.data() + value.size() ||
                (length && *length != parsed)) {
                return Unservable{400, "a malformed Content-Length"};
            }
            length = parsed;
        } else if (name == "transfer-encoding") {
            return Unservable{501, "chunked bodies are not taken: send a Content-Length"};
        } else if (name == "connection") {
            if (hasToken(value, "close")) request.keepAlive = false;
            if (hasToken(value, "keep-alive")) request.keepAlive = true;
        }
    }
    if (!length) return Unservable{411, "a call needs its Content-Length"};
    // Checked before the wait for the body, so an oversized call is refused from its head alone.
    if (*length > bodyLimit) return Unservable{413, "the body is over " + std::to_string(bodyLimit) + " bytes"};
    // bodyStart never exceeds the bytes held, so the subtraction cannot wrap.
    if (bytes.size() - bodyStart < *length) return Incomplete{};
    request.body = std::string(bytes.substr(bodyStart, *length));
    // With the body starting at 44 and 10 bytes long this is 54, where a pipelined request would
    // begin.
    request.length = bodyStart + *length;
    return request;
}

std::string okResponse(std::string_view xml, bool keepAlive) {
    std::string out = "HTTP/1.1 200 OK\r\nServer: ts440ctl\r\nContent-Type: text/xml\r\nContent-Length: " +
                      std::to_string(xml.size()) + "\r\n";
    if (!keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    out += xml;
    return out;
}

std::string errorResponse(const Unservable& unservable) {
    // Built first because Content-Length must count the added newline too.
    const std::string body = unservable.why + "\n";
    return "HTTP/1.1 " + std::to_string(unservable.status) + " " + std::string(reason(unservable.status)) +
           "\r\nServer: ts440ctl\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace flrig
