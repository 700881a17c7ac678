#include "app/posing/pose_file_blocks.h"

#include <charconv>
#include <cmath>

namespace pel::app {

PoseCsvLines SplitPoseFileText(std::string_view text) {
    PoseCsvLines lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        PoseCsvLine fields;
        while (true) {
            const std::size_t comma = line.find(',');
            fields.emplace_back(line.substr(0, comma));
            if (comma == std::string_view::npos) {
                break;
            }
            line.remove_prefix(comma + 1);
        }
        lines.push_back(std::move(fields));
    }
    return lines;
}

Result<std::optional<std::vector<const PoseCsvLine*>>> FindPoseFileBlock(const PoseCsvLines& lines,
                                                                         std::string_view keyword) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] != keyword) {
            continue;
        }
        if (lines[i].size() < 2) {
            return Error{"\"" + std::string(keyword) + "\" has no line count"};
        }
        Result<int> count = ParsePoseInt(lines[i][1]);
        if (!count) {
            return Error{"\"" + std::string(keyword) + "\": " + count.error().message};
        }
        if (*count < 0 || static_cast<std::size_t>(*count) > lines.size() - i - 1) {
            return Error{"\"" + std::string(keyword) + "\" counts " + std::to_string(*count) +
                         " lines, past the end of the file"};
        }
        std::vector<const PoseCsvLine*> block;
        for (int k = 1; k <= *count; ++k) {
            block.push_back(&lines[i + static_cast<std::size_t>(k)]);
        }
        return std::optional(std::move(block));
    }
    return std::optional<std::vector<const PoseCsvLine*>>{};
}

Result<int> ParsePoseInt(std::string_view field) {
    int value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || ec != std::errc{} || end != field.data() + field.size()) {
        return Error{"\"" + std::string(field) + "\" is not a whole number"};
    }
    return value;
}

Result<float> ParsePoseFloat(std::string_view field) {
    std::string_view digits = field;
    // A writer of another platform may sign positive numbers.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    float value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() ||
        !std::isfinite(value)) {
        return Error{"\"" + std::string(field) + "\" is not a finite number"};
    }
    return value;
}

std::string FormatPoseFloat(float value) {
    char buffer[32];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
    std::string text(buffer, ec == std::errc{} ? end : buffer);
    // "1.5e-05" as the other platform spells it.
    if (const std::size_t e = text.find('e'); e != std::string::npos) {
        text[e] = 'E';
    }
    return text;
}

}  // namespace pel::app
