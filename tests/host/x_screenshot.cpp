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
        for (int py = 0; py < x->height; ++py) {
            for (int px = 0; px < x->width; ++px) {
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
