#include "engine/core/log.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace pel::log {
namespace {

struct Capture {
    SinkId id;
    Sink sink;
};

struct State {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> console;
    std::shared_ptr<spdlog::logger> file;
    std::vector<Capture> captures;
    SinkId nextId = 1;

    State() {
        console = spdlog::stderr_color_mt("pelmoras");
        console->set_pattern("[%^%l%$] %v");
        console->set_level(spdlog::level::info);
    }
};

State& state() {
    static State instance;
    return instance;
}

spdlog::level::level_enum toSpdlog(Level level) {
    switch (level) {
        case Level::Info:
            return spdlog::level::info;
        case Level::Warning:
            return spdlog::level::warn;
        case Level::Error:
            return spdlog::level::err;
    }
    return spdlog::level::info;
}

// The length of the well-formed UTF-8 sequence at `at` (a printable character), or 0.
std::size_t printableSequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return lead >= 0x20 && lead != 0x7f ? 1 : 0;
    }
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3f);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    const bool valid = code >= smallest && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    // C1 controls are as unprintable as C0 ones.
    return valid && (code < 0x80 || code > 0x9f) ? length : 0;
}

}  // namespace

std::string printable(std::string_view message) {
    std::string out;
    out.reserve(std::min(message.size(), kMaxLineBytes) + 16);
    std::size_t at = 0;
    while (at < message.size() && out.size() < kMaxLineBytes) {
        if (const std::size_t length = printableSequence(message, at); length > 0) {
            out.append(message.substr(at, length));
            at += length;
        } else {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(message[at]));
            ++at;
        }
    }
    if (at < message.size()) {
        out += fmt::format("… ({} more bytes)", message.size() - at);
    }
    return out;
}

void write(Level level, std::string_view raw) {
    const std::string message = printable(raw);
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.console->log(toSpdlog(level), message);
    if (s.file) {
        s.file->log(toSpdlog(level), message);
        s.file->flush();
    }
    for (const Capture& capture : s.captures) {
        capture.sink(level, message);
    }
}

bool setFile(const std::filesystem::path& path) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    try {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string());
        s.file = std::make_shared<spdlog::logger>("pelmoras-file", sink);
        s.file->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %v");
        return true;
    } catch (const spdlog::spdlog_ex&) {
        return false;
    }
}

void setConsoleLevel(Level level) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.console->set_level(toSpdlog(level));
}

SinkId addSink(Sink sink) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    SinkId id = s.nextId++;
    s.captures.push_back({id, std::move(sink)});
    return id;
}

void removeSink(SinkId id) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.captures, [id](const Capture& c) { return c.id == id; });
}

}  // namespace pel::log
