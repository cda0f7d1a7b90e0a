// ITaskbarList3 and FlashWindowEx behind the window's three taskbar calls.
#include "app/taskbar.h"

#include <objbase.h>
#include <shobjidl.h>

namespace {

// Made once on the GUI thread (an apartment of its own), kept for the process.
ITaskbarList3* list()
{
    static ITaskbarList3* made;
    static bool tried;
    if (tried) return made;
    // Set before the attempt, so a failure is remembered too: made stays null and later calls
    // return at once without trying COM again.
    tried = true;
    HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // RPC_E_CHANGED_MODE means the thread already has COM in another mode, which is still usable.
    if (FAILED(co) && co != RPC_E_CHANGED_MODE) return nullptr;
    ITaskbarList3* l = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&l))) || !l)
        return nullptr;
    // The list's other methods need a successful HrInit first.
    if (FAILED(l->HrInit())) {
        l->Release();
        return nullptr;
    }
    made = l;
    return made;
}

void set_progress(HWND w, int per_mille)
{
    if (ITaskbarList3* l = list()) {
        l->SetProgressState(w, TBPF_NORMAL);
        // Clamped while still signed: -5 gives 0 and 1200 gives 1000, where a negative cast to
        // ULONGLONG would become huge.
        l->SetProgressValue(w, static_cast<ULONGLONG>(per_mille < 0 ? 0 : per_mille > 1000 ? 1000 : per_mille), 1000);
    }
}

void set_state(HWND w, taskbar_state s)
{
    if (ITaskbarList3* l = list())
        l->SetProgressState(w, s == taskbar_state::none ? TBPF_NOPROGRESS : s == taskbar_state::normal ? TBPF_NORMAL : TBPF_ERROR);
}

void flash(HWND w)
{
    // The zero timeout means the default cursor blink rate.
    FLASHWINFO f{sizeof f, w, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&f);
}

} // namespace

const taskbar_calls system_taskbar = {set_progress, set_state, flash};
const taskbar_calls* taskbar = &system_taskbar;
