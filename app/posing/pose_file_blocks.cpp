/*
 * Splits pose file text into fields and converts numbers both ways without using the locale.
 * Reading goes from SplitPoseFileText to the two parse functions, which accept a field only as a
 * whole. Writing goes from FormatPoseFloat through ShortestDecimal, which finds the digits, to
 * Render, which lays them out.
 */
#include "app/posing/pose_file_blocks.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace pel::app {
namespace {

// A writer of another platform may sign positive numbers.
std::string_view WithoutPlus(std::string_view field) {
    // from_chars does not accept a leading plus, so it is cut off here. "+-5" and a lone "+" keep
    // theirs and are then refused as numbers.
    if (field.size() > 1 && field.front() == '+' && field[1] != '-') {
        field.remove_prefix(1);
    }
    return field;
}

// A float's shortest digits that read back as it (no trailing zeros), and the decimal exponent
// of the first digit.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

Decimal ShortestDecimal(float value) {
    char buffer[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same float.
    // 0.015 becomes "1.5e-02", which is taken apart into digits "15" and exponent -2.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    Decimal d;
    std::size_t at = 0;
    if (text[at] == '-') {
        d.negative = true;
        ++at;
    }
    const std::size_t e = text.find('e');
    for (; at < e; ++at) {
        if (text[at] != '.') {
            d.digits += text[at];
        }
    }
    // to_chars writes the exponent's sign even when positive, as in "e+07", and from_chars would
    // stop at that plus.
    std::string_view exponent = WithoutPlus(text.substr(e + 1));
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), d.exponent);
    return d;
}

// As the general form writes it: plain decimal for exponents from -4 to 6, else scientific
// with at least two exponent digits.
std::string Render(const Decimal& d) {
    std::string out = d.negative ? "-" : "";
    const int count = static_cast<int>(d.digits.size());
    // 10000000 has digits "1" and exponent 7 and becomes "1E+07"; 0.000015 has digits "15" and
    // exponent -5 and becomes "1.5E-05".
    if (d.exponent < -4 || d.exponent > 6) {
        out += d.digits.front();
        if (count > 1) {
            out += '.';
            out.append(d.digits, 1);
        }
        const int magnitude = std::abs(d.exponent);
        out += d.exponent < 0 ? "E-" : "E+";
        if (magnitude < 10) {
            out += '0';
        }
        out += std::to_string(magnitude);
    } else if (d.exponent < 0) {
        out += "0.";
        // The zeros between the point and the first digit: exponent -2 with digits "15" needs one,
        // giving "0.015".
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
    } else if (count <= d.exponent + 1) {
        out += d.digits;
        // Fills up to the units place: 1200 has digits "12" and exponent 3, so 3 + 1 - 2 = 2 zeros
        // follow.
        out.append(static_cast<std::size_t>(d.exponent + 1 - count), '0');
    } else {
        // The point falls inside the digits: "12325" with exponent 2 has 3 whole digits and
        // becomes "123.25".
        const auto whole = static_cast<std::size_t>(d.exponent + 1);
        out.append(d.digits, 0, whole);
        out += '.';
        out.append(d.digits, whole);
    }
    return out;
}

}  // namespace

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
            // Stored before the test for a further comma, so an empty line gives one empty field
            // and "a," gives "a" and an empty one. No field is lost, and joining restores the
            // line.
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

std::string JoinPoseCsvLine(const PoseCsvLine& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += line[i];
    }
    return out;
}

Result<int> ParsePoseInt(std::string_view field) {
    const std::string_view digits = WithoutPlus(field);
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end test refuses trailing text such as "12a"; the error code covers fields that do not
    // start with a number, a leading space included, and values too large for an int.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
        return Error{"\"" + std::string(field) + "\" is not a whole number"};
    }
    return value;
}

Result<float> ParsePoseFloat(std::string_view field) {
    const std::string_view digits = WithoutPlus(field);
    float value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                           std::chars_format::general);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() ||
        !std::isfinite(value)) {
        return Error{"\"" + std::string(field) + "\" is not a finite number"};
    }
    return value;
}

std::string FormatPoseFloat(float value, PoseFloatForm form) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Infinity" : "Infinity";
    }
    if (value == 0) {
        // Negative zero too: it reads back as the same pose.
        return "0";
    }
    // 16777216 is cut to 1.677722e+07, read back as 16777220 and written "1.677722E+07". In the
    // Exact form it keeps all its digits, "1.6777216E+07".
    if (form == PoseFloatForm::File) {
        // Rounded to 7 digits first, then written as the float that rounding reads back as:
        // that text reads back and writes again unchanged.
        char buffer[32];
        const auto written =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
        float rounded = value;
        std::from_chars(buffer, written.ptr, rounded, std::chars_format::general);
        value = rounded;
    }
    return Render(ShortestDecimal(value));
}

Error PoseFileBlock::LineError(std::size_t index, std::string_view why) const {
    return Error{"line " + std::to_string(LineNumber(index)) + ": " + std::string(why)};
}

}  // namespace pel::app
