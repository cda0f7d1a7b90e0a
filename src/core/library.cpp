#include "core/library.h"

#include <windows.h>

void* library_function(std::initializer_list<const char*> libraries, const char* name)
{
    for (const char* lib : libraries) {
        HMODULE m = LoadLibraryA(lib);
        if (!m) continue;
        if (FARPROC f = GetProcAddress(m, name)) return reinterpret_cast<void*>(f);
        FreeLibrary(m);  // loaded for nothing
    }
    return nullptr;
}
