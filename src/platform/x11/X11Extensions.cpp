#include "platform/x11/X11Extensions.h"

#include <dlfcn.h>

namespace tarvane {

namespace {

// Kept open for the life of the process.
void* openLibrary(const char* soname)
{
    return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

template <typename Function>
bool resolve(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

} // namespace

const XInputLibrary* XInputLibrary::get()
{
    static const XInputLibrary* const library = [] () -> const XInputLibrary* {
        static XInputLibrary functions;
        void* handle = openLibrary("libXi.so.6");
        if (!handle || !resolve(handle, "XIQueryVersion", functions.XIQueryVersion)
            || !resolve(handle, "XISelectEvents", functions.XISelectEvents))
            return nullptr;
        return &functions;
    }();
    return library;
}

const XTestLibrary* XTestLibrary::get()
{
    static const XTestLibrary* const library = [] () -> const XTestLibrary* {
        static XTestLibrary functions;
        void* handle = openLibrary("libXtst.so.6");
        if (!handle || !resolve(handle, "XTestFakeKeyEvent", functions.XTestFakeKeyEvent)
            || !resolve(handle, "XTestFakeButtonEvent", functions.XTestFakeButtonEvent)
            || !resolve(handle, "XTestFakeMotionEvent", functions.XTestFakeMotionEvent))
            return nullptr;
        return &functions;
    }();
    return library;
}

} // namespace tarvane
