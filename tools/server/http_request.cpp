#include "tools/server/http_request.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace pel::server {

namespace {

// More fields than any client of ours sends; past it the head is refused like an oversized one.
constexpr std::size_t kMaxHeaderFields = 100;

bool isTokenChar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Field values: visible characters, spaces and tabs, and bytes above ASCII.
bool isFieldValue(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// True when the comma-separated list holds the token.
bool listHas(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (equalsIgnoringCase(trimmed(list.substr(0, comma)), token)) {
            return true;
        }
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

HeadParse refuse(int status) {
    HeadParse parse;
    parse.refusal = status;
    return parse;
}

// "METHOD SP target SP HTTP/x.y" into the request; 0 or the refusal.
int parseRequestLine(std::string_view line, HttpRequest& request) {
    const std::size_t firstSpace = line.find(' ');
    const std::size_t secondSpace =
        firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos) {
        return 400;
    }
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string_view version = line.substr(secondSpace + 1);
    if (!isToken(method) || target.empty() || target.front() != '/' ||
        std::any_of(target.begin(), target.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte >= 0x7f;
        })) {
        return 400;
    }
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
        version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9') {
        return 400;
    }
    if (version[5] != '1' || version[7] > '1') {
        return 505;
    }
    const auto path = percentDecode(target.substr(0, target.find('?')));
    if (!path) {
        return 400;
    }
    request.method = method;
    request.target = target;
    request.path = *path;
    request.minorVersion = version[7] - '0';
    return 0;
}

}  // namespace

std::string_view HttpRequest::header(std::string_view name) const {
    for (const auto& [fieldName, value] : headers) {
        if (equalsIgnoringCase(fieldName, name)) {
            return value;
        }
    }
    return {};
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

HeadParse parseRequestHead(std::string_view head, std::size_t maxBodyBytes) {
    HttpRequest request;
    std::size_t hosts = 0;
    std::optional<std::uint64_t> contentLength;
    bool firstLine = true;
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // A carriage return inside a line could end it for another reader.
        if (line.find('\r') != std::string_view::npos) {
            return refuse(400);
        }
        if (firstLine) {
            if (const int refusal = parseRequestLine(line, request); refusal != 0) {
                return refuse(refusal);
            }
            firstLine = false;
            continue;
        }
        const std::size_t colon = line.find(':');
        // Names are tokens: no space before the colon, no folded lines.
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
            return refuse(400);
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (!isFieldValue(value)) {
            return refuse(400);
        }
        if (request.headers.size() == kMaxHeaderFields) {
            return refuse(431);
        }
        request.headers.emplace_back(name, value);
        if (equalsIgnoringCase(name, "Host")) {
            ++hosts;
        } else if (equalsIgnoringCase(name, "Content-Length")) {
            std::uint64_t length = 0;
            const auto [rest, error] =
                std::from_chars(value.data(), value.data() + value.size(), length);
            // Digits only, and every copy of the field the same: anything else could frame
            // the body differently for another reader.
            if (value.empty() || error != std::errc() || rest != value.data() + value.size() ||
                value.front() == '+' || (contentLength && *contentLength != length)) {
                return refuse(400);
            }
            contentLength = length;
        }
    }
    if (firstLine) {
        return refuse(400);
    }
    if (hosts > 1 || (request.minorVersion == 1 && hosts == 0)) {
        return refuse(400);
    }
    if (const std::string_view coding = request.header("Transfer-Encoding"); !coding.empty()) {
        return refuse(listHas(coding, "chunked") ? 411 : 501);
    }
    if (const std::string_view expect = request.header("Expect"); !expect.empty()) {
        if (!equalsIgnoringCase(expect, "100-continue")) {
            return refuse(417);
        }
        request.expectsContinue = request.minorVersion == 1;
    }
    if (contentLength && *contentLength > maxBodyBytes) {
        return refuse(413);
    }
    const std::string_view connection = request.header("Connection");
    request.keepAlive = request.minorVersion == 1 ? !listHas(connection, "close")
                                                  : listHas(connection, "keep-alive");
    HeadParse parse;
    parse.bodyLength = contentLength.value_or(0);
    parse.request = std::move(request);
    return parse;
}

RequestReader::State RequestReader::update(std::string_view input) {
    if (mRefusal != 0) {
        return State::Refused;
    }
    if (mHeadBytes == 0) {
        while (mSkipped < input.size() && (input[mSkipped] == '\r' || input[mSkipped] == '\n') &&
               mSkipped < kMaxHeadBytes) {
            ++mSkipped;
        }
        // The head ends at an empty line: a line feed, perhaps a carriage return, a line feed.
        std::size_t lastLineEnd = std::string_view::npos;
        std::size_t i = std::max(mSkipped, mScanned >= 2 ? mScanned - 2 : 0);
        for (; i < input.size(); ++i) {
            if (input[i] != '\n') {
                continue;
            }
            if (i + 1 < input.size() && input[i + 1] == '\n') {
                lastLineEnd = i;
                mHeadBytes = i + 2;
                break;
            }
            if (i + 2 < input.size() && input[i + 1] == '\r' && input[i + 2] == '\n') {
                lastLineEnd = i;
                mHeadBytes = i + 3;
                break;
            }
        }
        if (mHeadBytes > kMaxHeadBytes || (mHeadBytes == 0 && input.size() > kMaxHeadBytes)) {
            mHeadBytes = 0;
            mRefusal = 431;
            return State::Refused;
        }
        if (mHeadBytes == 0) {
            mScanned = input.size();
            return State::Incomplete;
        }
        HeadParse parse =
            parseRequestHead(input.substr(mSkipped, lastLineEnd + 1 - mSkipped), mMaxBodyBytes);
        if (!parse.request) {
            mRefusal = parse.refusal;
            return State::Refused;
        }
        mRequest = std::move(parse.request);
        mBodyLength = parse.bodyLength;
    }
    return input.size() >= mHeadBytes + mBodyLength ? State::Complete : State::Incomplete;
}

bool RequestReader::awaitsContinue() const {
    return mRequest && mRequest->expectsContinue && mBodyLength > 0;
}

HttpRequest RequestReader::take(std::string& input) {
    HttpRequest request = std::move(*mRequest);
    request.body = input.substr(mHeadBytes, mBodyLength);
    input.erase(0, mHeadBytes + mBodyLength);
    mRequest.reset();
    mSkipped = 0;
    mScanned = 0;
    mHeadBytes = 0;
    mBodyLength = 0;
    return request;
}

}  // namespace pel::server
