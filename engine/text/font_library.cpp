#include "engine/text/font_library.h"

#include <array>

#include <fontconfig/fontconfig.h>

#include "engine/core/log.h"

namespace pel::text {
namespace {

// Where Debian's font packages put faces that cover Japanese (fonts-noto-cjk first).
constexpr std::array<const char*, 4> kKnownFontFiles = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Medium.ttc",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

std::optional<FontFile> askFontconfig() {
    if (FcInit() == FcFalse) {
        return std::nullopt;
    }
    std::optional<FontFile> found;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match != nullptr) {
        FcChar8* file = nullptr;
        int index = 0;
        FcCharSet* chars = nullptr;
        // Only a face that really has kana: fontconfig answers with something in any case.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch &&
            FcCharSetHasChar(chars, U'あ') == FcTrue) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            found = FontFile{reinterpret_cast<const char*>(file), index};
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    // Nothing else asks fontconfig: its configuration and caches go back now.
    FcFini();
    return found;
}

}  // namespace

std::optional<FontFile> findFallbackFontFile() {
    // Once per process: the fonts do not change while it runs.
    static const std::optional<FontFile> found = []() -> std::optional<FontFile> {
        if (auto fromConfig = askFontconfig()) {
            return fromConfig;
        }
        for (const char* path : kKnownFontFiles) {
            std::error_code error;
            if (std::filesystem::is_regular_file(path, error)) {
                return FontFile{path, 0};
            }
        }
        return std::nullopt;
    }();
    return found;
}

std::shared_ptr<Font> FontLibrary::fallback() {
    if (!mFallbackTried) {
        mFallbackTried = true;
        if (std::optional<FontFile> file = findFallbackFontFile()) {
            auto font = Font::fromFile(file->path, file->faceIndex);
            if (font) {
                mFallback = *font;
                log::info("Built-in font: {} ({})", mFallback->familyName(), file->path.string());
            } else {
                log::error("The built-in font cannot be read: {}", font.error().message);
            }
        } else {
            log::error("No font for text found on this system (install fonts-noto-cjk)");
        }
    }
    return mFallback;
}

std::shared_ptr<Font> FontLibrary::font(std::string_view name) {
    if (name.empty()) {
        return fallback();
    }
    std::string key(name);
    if (auto it = mFonts.find(key); it != mFonts.end()) {
        return it->second;
    }
    // A name not loaded yet is looked up again next time (its bundle may arrive later), but
    // reported only once.
    std::optional<assets::Asset> asset = mLookup ? mLookup(name) : std::nullopt;
    if (!asset) {
        if (mReported.insert(key).second) {
            log::warning("Font \"{}\" is not in a loaded bundle; using the built-in font", key);
        }
        return fallback();
    }
    auto owner = std::make_shared<assets::Asset>(*asset);
    auto font = Font::fromMemory(owner->bytes(), owner);
    if (!font) {
        log::warning("Font \"{}\" cannot be read ({}); using the built-in font", key,
                     font.error().message);
        mFonts.emplace(std::move(key), fallback());
        return fallback();
    }
    mFonts.emplace(std::move(key), *font);
    return *font;
}

void FontLibrary::clear() {
    mFonts.clear();
    mReported.clear();
}

}  // namespace pel::text
