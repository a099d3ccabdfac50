#include "platform/atspi/AtspiLibrary.h"

#include <dlfcn.h>

#include <optional>

namespace tarvane {

namespace {

std::optional<AtspiLibrary> loadLibrary()
{
    // Kept for the life of the process: objects of it outlive any one caller.
    void* handle = ::dlopen("libatspi.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return std::nullopt;
    AtspiLibrary library;
    bool complete = true;
#define TARVANE_ATSPI_RESOLVE(name)                                                   \
    library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, #name)); \
    complete = complete && library.name;
    TARVANE_ATSPI_FUNCTIONS(TARVANE_ATSPI_RESOLVE)
#undef TARVANE_ATSPI_RESOLVE
    if (!complete)
        return std::nullopt;
    return library;
}

const std::optional<AtspiLibrary>& loaded()
{
    static const std::optional<AtspiLibrary> library = loadLibrary();
    return library;
}

} // namespace

bool AtspiLibrary::load()
{
    return loaded().has_value();
}

const AtspiLibrary& AtspiLibrary::get()
{
    return *loaded();
}

} // namespace tarvane
