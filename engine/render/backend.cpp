#include "engine/render/backend.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

#include "engine/core/log.h"
#include "engine/render/programs.h"

namespace pel::render::detail {
namespace {

std::weak_ptr<Backend> gShared;

filament::Material* buildProgram(filament::Engine& engine, std::span<const std::uint8_t> package) {
    return filament::Material::Builder().package(package.data(), package.size()).build(engine);
}

// LeakSanitizer sees what the GL driver keeps, and can name the driver in a suppression, only
// while the driver is mapped; the driver is unloaded with the display before the leak check at
// exit. So sanitizer builds keep every library loaded so far until exit.
void keepLibrariesLoaded() {
#if defined(__SANITIZE_ADDRESS__)
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            }
            return 0;
        },
        &names);
    for (const std::string& name : names) {
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
#endif
}

}  // namespace

Result<std::shared_ptr<Backend>> Backend::acquire() {
    if (auto shared = gShared.lock()) {
        return shared;
    }
    // Filament ends the process when it cannot open the display, so look first.
    std::shared_ptr<Backend> backend(new Backend());
    backend->mDisplay = openDisplay();
    if (backend->mDisplay == nullptr) {
        return Error{"no X display to render on (set DISPLAY, or run under xvfb-run)"};
    }
    backend->mEngine = filament::Engine::create(filament::Engine::Backend::OPENGL);
    if (backend->mEngine == nullptr) {
        return Error{"the OpenGL renderer cannot start"};
    }
    keepLibrariesLoaded();
    filament::Engine& engine = *backend->mEngine;
    backend->mToon = buildProgram(engine, programs::toon());
    backend->mUnlit = buildProgram(engine, programs::unlit());
    backend->mTransparent = buildProgram(engine, programs::transparent());
    backend->mSprite = buildProgram(engine, programs::sprite());
    if (backend->mToon == nullptr || backend->mUnlit == nullptr ||
        backend->mTransparent == nullptr || backend->mSprite == nullptr) {
        return Error{"the shader programs cannot be loaded"};
    }
    static const std::uint32_t kWhite = 0xffffffffu;
    backend->mWhite = filament::Texture::Builder()
                          .width(1)
                          .height(1)
                          .levels(1)
                          .format(filament::Texture::InternalFormat::RGBA8)
                          .build(engine);
    backend->mWhite->setImage(engine, 0,
                              filament::Texture::PixelBufferDescriptor(
                                  &kWhite, sizeof kWhite, filament::Texture::Format::RGBA,
                                  filament::Texture::Type::UBYTE));
    log::info("Renderer started (Filament, OpenGL)");
    gShared = backend;
    return backend;
}

Backend::~Backend() {
    if (mEngine == nullptr) {
        closeDisplay(mDisplay);
        return;
    }
    for (filament::Material* m : {mToon, mUnlit, mTransparent, mSprite}) {
        if (m != nullptr) {
            mEngine->destroy(m);
        }
    }
    if (mWhite != nullptr) {
        mEngine->destroy(mWhite);
    }
    filament::Engine::destroy(&mEngine);
    closeDisplay(mDisplay);
}

filament::Material& Backend::program(ShaderProgram program) {
    switch (program) {
        case ShaderProgram::Unlit:
            return *mUnlit;
        case ShaderProgram::Transparent:
            return *mTransparent;
        case ShaderProgram::Toon:
            break;
    }
    return *mToon;
}

}  // namespace pel::render::detail
