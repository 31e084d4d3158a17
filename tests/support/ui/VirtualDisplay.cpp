// Kept apart from JUCE's headers: Xlib's macros clash with JUCE's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sorvan::uitest
{
// A bare virtual display runs no window manager, so the window-manager atoms that JUCE
// only looks up (never creates) do not exist, and its first window fails with BadAtom.
// Interning them on a connection that stays open for the program (the server forgets its
// atoms when its last client leaves) makes the display look like a desktop's.
void prepareVirtualDisplay()
{
    static Display* const keeper = XOpenDisplay(nullptr);
    if (keeper == nullptr)
        return;
    const char* const names[] = {"WM_PROTOCOLS",
                                 "WM_TAKE_FOCUS",
                                 "WM_DELETE_WINDOW",
                                 "WM_CHANGE_STATE",
                                 "WM_STATE",
                                 "_NET_WM_PING",
                                 "_NET_WM_WINDOW_TYPE",
                                 "_NET_WM_WINDOW_TYPE_NORMAL",
                                 "_NET_WM_WINDOW_TYPE_COMBO",
                                 "_NET_WM_STATE",
                                 "_NET_WM_STATE_HIDDEN",
                                 "_NET_WM_STATE_ABOVE",
                                 "_NET_WM_STATE_SKIP_TASKBAR",
                                 "_NET_WM_ALLOWED_ACTIONS",
                                 "_NET_WM_ACTION_CLOSE",
                                 "_NET_WM_ACTION_MINIMIZE",
                                 "_NET_WM_ACTION_RESIZE",
                                 "_NET_WM_ACTION_FULLSCREEN",
                                 "_MOTIF_WM_HINTS"};
    for (const auto* name : names)
        XInternAtom(keeper, name, False);
    XSync(keeper, False);
}
} // namespace sorvan::uitest

namespace sorvan::uitest
{
// What the display shows in a screen rectangle, OpenGL windows included, as 0xAARRGGBB
// pixels row by row. False when the display or the rectangle cannot be read.
bool grabScreen(int x, int y, int width, int height, unsigned int* argb)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XSync(display, False);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    const bool ok = image != nullptr;
    if (ok)
    {
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                argb[row * width + col] =
                    0xFF000000u | static_cast<unsigned int>(XGetPixel(image, col, row) & 0xFFFFFFu);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return ok;
}
} // namespace sorvan::uitest
