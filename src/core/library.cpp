#include "core/library.h"

#include <windows.h>

#include "core/handles.h"

void* library_function(std::initializer_list<const char*> libraries, const char* name)
{
    for (const char* name_of_library : libraries) {
        library_handle lib(LoadLibraryA(name_of_library));
        if (!lib) continue;
        if (FARPROC f = GetProcAddress(lib.get(), name)) {
            lib.release();  // stays loaded while its function may be called
            return reinterpret_cast<void*>(f);
        }
    }
    return nullptr;
}
