#include "tools/server/byte_range.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>

namespace pel::server {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Digits only; a number too large for 64 bits counts as the largest one.
std::optional<std::uint64_t> number(std::string_view digits) {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return value;
}

bool startsWithBytesUnit(std::string_view header) {
    constexpr std::string_view kUnit = "bytes=";
    return header.size() >= kUnit.size() &&
           std::equal(kUnit.begin(), kUnit.end(), header.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

RangeAnswer resolveRange(std::string_view header, std::uint64_t size) {
    header = trim(header);
    if (!startsWithBytesUnit(header)) {
        return {};
    }
    const std::string_view range = trim(header.substr(6));
    const std::size_t dash = range.find('-');
    if (range.find(',') != std::string_view::npos || dash == std::string_view::npos) {
        return {};
    }
    const std::string_view firstText = trim(range.substr(0, dash));
    const std::string_view lastText = trim(range.substr(dash + 1));
    if (firstText.empty()) {
        // The last N bytes.
        const auto suffix = number(lastText);
        if (!suffix) {
            return {};
        }
        if (*suffix == 0 || size == 0) {
            return {RangeAnswer::Kind::Unsatisfiable};
        }
        const std::uint64_t length = std::min(*suffix, size);
        return {RangeAnswer::Kind::Part, size - length, length};
    }
    const auto first = number(firstText);
    const auto last = lastText.empty() ? std::optional(std::numeric_limits<std::uint64_t>::max())
                                       : number(lastText);
    if (!first || !last || *last < *first) {
        return {};
    }
    if (*first >= size) {
        return {RangeAnswer::Kind::Unsatisfiable};
    }
    const std::uint64_t end = std::min(*last, size - 1);
    return {RangeAnswer::Kind::Part, *first, end - *first + 1};
}

}  // namespace pel::server
