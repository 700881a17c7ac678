#pragma once

#include <string>
#include <string_view>

namespace pel {
class Component;
class Object;
class World;
}  // namespace pel

namespace pel::ui {

// A line of text over everything else for `seconds` (timed by `owner`), on one root object
// named `objectName`: made on first use, reused by later notices of that name, each of which
// keeps it for its own time.
void showNotice(Component& owner, std::string_view objectName, const std::string& message,
                float seconds);

// The text a notice object shows; empty when there is none.
std::string noticeText(World& world, std::string_view objectName);

}  // namespace pel::ui
