#include "engine/web/form.h"

namespace pel::web {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::size_t encodedSize(std::string_view text) {
    std::size_t size = 0;
    for (char ch : text) {
        size += isUnreserved(static_cast<unsigned char>(ch)) ? 1 : 3;
    }
    return size;
}

// Writes the encoding at `out` (encodedSize(text) bytes); returns the end.
char* encodeInto(std::string_view text, char* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            *out++ = ch;
        } else {
            *out++ = '%';
            *out++ = kHex[c >> 4];
            *out++ = kHex[c & 0x0f];
        }
    }
    return out;
}

}  // namespace

std::string urlEncode(std::string_view text) {
    std::string out(encodedSize(text), '\0');
    encodeInto(text, out.data());
    return out;
}

Secret urlEncodeForm(const std::vector<FormField>& fields) {
    // Sized first: the body is written once, straight into its guarded block.
    std::size_t size = fields.empty() ? 0 : fields.size() * 2 - 1;  // '=' and '&'
    for (const auto& [name, value] : fields) {
        size += encodedSize(name) + encodedSize(value);
    }
    Secret body = Secret::ofSize(size);
    char* out = body.data();
    for (const auto& [name, value] : fields) {
        if (out != body.data()) {
            *out++ = '&';
        }
        out = encodeInto(name, out);
        *out++ = '=';
        out = encodeInto(value, out);
    }
    return body;
}

}  // namespace pel::web
