#include "core/library.h"

#include <windows.h>
#include <delayimp.h>

#include <cstdio>

#include "core/handles.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

template <typename T>
T* at_rva(RVA rva)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(&__ImageBase) + rva);
}

} // namespace

// The delay-load thunks of the libraries that load on first use
// (cmake/delay_import.cmake) call this the first time one of their functions
// is called: the library loads here, the import slot gets the function, and
// later calls go to it directly.
extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr d, FARPROC* slot)
{
    const char* dll = at_rva<const char>(d->rvaDLLName);
    FARPROC* first = at_rva<FARPROC>(d->rvaIAT);
    const IMAGE_THUNK_DATA& entry = at_rva<IMAGE_THUNK_DATA>(d->rvaINT)[slot - first];
    const char* name = IMAGE_SNAP_BY_ORDINAL(entry.u1.Ordinal)
                           ? MAKEINTRESOURCEA(IMAGE_ORDINAL(entry.u1.Ordinal))
                           : at_rva<IMAGE_IMPORT_BY_NAME>(static_cast<RVA>(entry.u1.AddressOfData))->Name;
    auto f = reinterpret_cast<FARPROC>(library_function({dll}, name));
    if (!f) {
        // A part of Windows itself is missing: nothing sensible can go on.
        char text[300];
        snprintf(text, sizeof text, "Corvane could not load %s, a part of Windows it needs. Repair or update Windows, then start it again.", dll);
        MessageBoxA(nullptr, text, "Corvane", MB_OK | MB_ICONERROR);
        ExitProcess(1);
    }
    if (d->rvaHmod) {
        HMODULE* module = at_rva<HMODULE>(d->rvaHmod);
        if (!*module) *module = GetModuleHandleA(dll);
    }
    *slot = f;
    return f;
}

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
