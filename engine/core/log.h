#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

// The engine's log: information, warning and error lines in UTF-8, written to the
// terminal and optionally to a file. Tests attach a capture to read what was logged. Lines
// often quote content and peers: every line is made printable on the way in (control bytes
// and broken UTF-8 become \xNN) and cut at kMaxLineBytes.
namespace pel::log {

enum class Level { Info, Warning, Error };

inline constexpr std::size_t kMaxLineBytes = 2048;

// The message as the log writes it.
std::string printable(std::string_view message);

void write(Level level, std::string_view message);

inline void info(std::string_view message) {
    write(Level::Info, message);
}
inline void warning(std::string_view message) {
    write(Level::Warning, message);
}
inline void error(std::string_view message) {
    write(Level::Error, message);
}

template <class... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Info, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void warning(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Warning, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Error, fmt::format(format, std::forward<Args>(args)...));
}

// Also write every line to this file (appending). Returns false when it cannot be opened.
bool setFile(const std::filesystem::path& path);
// Lines below this level are not printed to the terminal (captures still see them).
void setConsoleLevel(Level level);

using Sink = std::function<void(Level, std::string_view)>;
using SinkId = std::uint64_t;
// Captures are called on the thread that logs, under the log's lock.
SinkId addSink(Sink sink);
void removeSink(SinkId id);

}  // namespace pel::log
