#pragma once

#include <string_view>

namespace pel::testing {

// Counts the blocks freed through operator delete on this thread that still hold a watched
// text: copies that nobody wiped after use. freed_text_probe.cpp replaces the global operator
// new and delete, so only a test program of its own links it.
class FreedTextProbe {
public:
    // Watches `text` on the calling thread until the probe is destroyed; one probe at a time.
    explicit FreedTextProbe(std::string_view text);
    ~FreedTextProbe();
    FreedTextProbe(const FreedTextProbe&) = delete;
    FreedTextProbe& operator=(const FreedTextProbe&) = delete;

    int unwipedCopies() const;
};

}  // namespace pel::testing
