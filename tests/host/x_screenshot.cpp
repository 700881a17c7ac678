#include "tests/host/x_screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pel::testing {
namespace {

// Xlib's default handler ends the program; a failed read is an empty picture instead.
int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

render::Image windowPixels(const std::string& displayName, unsigned long window) {
    render::Image image;
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) {
        return image;
    }
    XSetErrorHandler(ignoreError);
    XWindowAttributes attributes;
    XImage* x = XGetWindowAttributes(display, window, &attributes) != 0
                    ? XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)
                    : nullptr;
    if (x != nullptr) {
        image = render::Image::filled(x->width, x->height, {0, 0, 0, 255});
        // 24-bit screens hand out 32-bit little-endian pixels: read them straight (the tests
        // take many shots), anything else through XGetPixel.
        const bool direct = x->bits_per_pixel == 32 && x->byte_order == LSBFirst &&
                            x->red_mask == 0xff0000 && x->green_mask == 0xff00 &&
                            x->blue_mask == 0xff;
        for (int py = 0; py < x->height; ++py) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(x->data) +
                              static_cast<std::ptrdiff_t>(py) * x->bytes_per_line;
            for (int px = 0; px < x->width; ++px) {
                if (direct) {
                    const std::uint8_t* p = row + 4 * px;
                    image.setPixel(px, py, {p[2], p[1], p[0], 255});
                    continue;
                }
                const unsigned long p = XGetPixel(x, px, py);
                image.setPixel(px, py,
                               {static_cast<std::uint8_t>((p >> 16) & 0xff),
                                static_cast<std::uint8_t>((p >> 8) & 0xff),
                                static_cast<std::uint8_t>(p & 0xff), 255});
            }
        }
        XDestroyImage(x);
    }
    XCloseDisplay(display);
    return image;
}

}  // namespace pel::testing
