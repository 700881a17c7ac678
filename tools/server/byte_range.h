#pragma once

#include <cstdint>
#include <string_view>

namespace pel::server {

// What a Range header asks of a file of a given size. Only one range of bytes is served as a
// part; several ranges, other units and unreadable headers get the whole file, as a server
// may answer any range request.
struct RangeAnswer {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

RangeAnswer resolveRange(std::string_view header, std::uint64_t size);

}  // namespace pel::server
