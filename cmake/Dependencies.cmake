# Every library comes from Debian's archive (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(glm REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(spdlog REQUIRED)
find_package(CLI11 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SDL2 REQUIRED)
# Rendering, text and glTF meshes (engine/render, engine/text).
find_package(filament REQUIRED)
find_package(TinyGLTF REQUIRED)
find_package(Freetype REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(Fontconfig REQUIRED)
find_package(X11 REQUIRED)
find_program(MATC matc REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
# The sample voice clips are encoded at build time (tools/figures).
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# The desktop's cameras (Video4Linux2 with its format conversions).
pkg_check_modules(V4L2 REQUIRED IMPORTED_TARGET libv4l2)
# libmcrypt's rijndael-256 is the same cipher as engine/crypto's: the tests check ours against it
# both ways and the cipher benchmark measures against it. It ships no CMake or pkg-config file.
find_path(MCRYPT_INCLUDE_DIR mcrypt.h REQUIRED)
find_library(MCRYPT_LIBRARY mcrypt REQUIRED)
add_library(Mcrypt::mcrypt UNKNOWN IMPORTED)
set_target_properties(Mcrypt::mcrypt PROPERTIES
  IMPORTED_LOCATION ${MCRYPT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${MCRYPT_INCLUDE_DIR})

include(GoogleTest)
