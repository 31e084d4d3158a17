#include "framework/ui/OpenGLSupport.h"

#if defined(__linux__) || defined(__FreeBSD__)
#include <GL/glx.h>
#include <X11/Xlib.h>
#endif

namespace plx
{
namespace
{
bool askTheDisplay()
{
#if defined(__linux__) || defined(__FreeBSD__)
    // A connection of our own, to the display the framework's windows use, for the one question.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    int errorBase = 0;
    int eventBase = 0;
    bool available = glXQueryExtension(display, &errorBase, &eventBase) == True;
    if (available)
    {
        // What the framework's context asks of a configuration at the least.
        // clang-format off
        const int attributes[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT,
                                  GLX_DOUBLEBUFFER, True,
                                  GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                  GLX_X_RENDERABLE, True,
                                  GLX_RED_SIZE, 8,
                                  GLX_GREEN_SIZE, 8,
                                  GLX_BLUE_SIZE, 8,
                                  None};
        // clang-format on
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
        available = configs != nullptr && count > 0;
        if (configs != nullptr)
            XFree(configs);
    }
    XCloseDisplay(display);
    return available;
#else
    return true;
#endif
}
} // namespace

bool openGLIsAvailable()
{
    static const bool available = askTheDisplay();
    return available;
}
} // namespace plx
