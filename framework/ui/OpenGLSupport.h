#pragma once

namespace plx
{
/** Whether the display the windows open on can give a window an OpenGL context. The
    framework's context attaches without asking and, on an X server without the GLX extension
    (a remote or virtual display) or without a suitable frame-buffer configuration, its render
    thread then crashes the host; the editor paints in software instead. Asked once per process. */
bool openGLIsAvailable();
} // namespace plx
