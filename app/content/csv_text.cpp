/*
 * Cuts plain text into lines and fields and reads numbers from them. Lines, fields and trimmed
 * texts are views into the caller's characters, not copies, so the source text must outlive them.
 */
#include "app/content/csv_text.h"

#include <charconv>

namespace pel::app {

namespace csv_text {

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        // In "a\r\nb" the break is found at 1 and start becomes 2, where "\n" is skipped too;
        // otherwise the pair would add an empty line.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
    return lines;
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string_view::npos;
         start = comma + 1) {
        fields.push_back(line.substr(start, comma - start));
    }
    // What follows the last comma is a field even when empty, so "a," gives "a" and "".
    fields.push_back(line.substr(start));
    return fields;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view kBlank = " \t";
    std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

std::int32_t parseInt(std::string_view text) {
    text = trim(text);
    // from_chars takes "-" but not "+".
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') {
        // "+5" loses its sign here; "+-5" keeps it and ends as 0, not -5.
        text.remove_prefix(1);
    }
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check turns down partial numbers such as "12x".
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return 0;
    }
    return value;
}

}  // namespace csv_text

}  // namespace pel::app
