// The cost of one pm_poll, the Controls page's work every 20 ms, with 0, 1 and
// 4 controllers. No controller: Wine's own XInput and DirectInput, as on a
// machine with nothing plugged in. One and four: XInput slots and DirectInput
// devices answered in the process (the test fakes), so that the figure is the
// pad map's own work; beside it, measured in the same run, the same device
// calls made directly, without the pad map. Each figure is also given as a
// share of one core at the page's 50 polls a second.
//   pad_poll_bench.exe [polls per round]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../bench_clock.h"
#include "input/fake_dinput.h"
#include "input/pad_devices_seams.h"
#include "input/padmap.h"

namespace {

constexpr double PERIOD_US = 20000;  // the page's timer
constexpr int ROUNDS = 7;

bool xconn[4];
XINPUT_STATE xstate[4];
DWORD WINAPI fake_xinput(DWORD i, XINPUT_STATE* s)
{
    if (i > 3 || !xconn[i]) return ERROR_DEVICE_NOT_CONNECTED;
    *s = xstate[i];
    return ERROR_SUCCESS;
}

fake_dinput di;
fake_device dev[2];
HRESULT fake_di_create(IDirectInput8A** out)
{
    di.AddRef();
    *out = &di;
    return DI_OK;
}

// Microseconds per call of f, the median of the rounds.
template <class F> double per_call_us(int n, F f)
{
    std::vector<double> t;
    for (int r = 0; r < ROUNDS; r++) {
        double t0 = now_s();
        for (int i = 0; i < n; i++) f();
        t.push_back((now_s() - t0) * 1e6 / n);
    }
    return median(t);
}

// A set-up of xinput slots and DirectInput devices: the pad map's poll and the
// same device calls made directly.
struct figure { double poll_us, raw_us; };
figure measure(int slots, int dinput_devices, int n)
{
    for (int i = 0; i < 4; i++) {
        xconn[i] = i < slots;
        xstate[i] = XINPUT_STATE{};
        xstate[i].Gamepad.sThumbLX = static_cast<SHORT>(1200 * i);
        xstate[i].Gamepad.wButtons = 0x1000;
    }
    di.attached.clear();
    for (int d = 0; d < dinput_devices; d++) {
        fake_attached a;
        a.inst.guidInstance = GUID{0xbe7c0000u + d, 1, 2, {3, 4, 5, 6, 7, 8, 9, static_cast<BYTE>(d)}};
        a.inst.guidProduct = GUID{0x05c4054cu, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
        snprintf(a.inst.tszProductName, sizeof a.inst.tszProductName, "Wireless Controller");
        a.device = &dev[d];
        dev[d].js.rgbButtons[1] = 0x80;
        dev[d].js.lX = 3000;
        di.attached.push_back(a);
    }
    pm_devices_use(fake_xinput, fake_di_create);
    pm_poll();  // builds the DirectInput list, probes every slot
    pad_device list[PM_MAX_DEVICES];
    if (pm_devices(list, PM_MAX_DEVICES) != slots + dinput_devices) {
        printf("the pad map lists %d controllers, not %d\n", pm_devices(list, PM_MAX_DEVICES), slots + dinput_devices);
        exit(1);
    }
    figure f;
    f.poll_us = per_call_us(n, [] { pm_poll(); });
    // What the poll cannot do without: each connected slot read, each device
    // polled and read; the free slots' staggered probes are the poll's own.
    volatile LONG sink = 0;
    f.raw_us = per_call_us(n, [&] {
        XINPUT_STATE s;
        for (int i = 0; i < slots; i++)
            if (fake_xinput(i, &s) == 0) sink = sink + s.Gamepad.sThumbLX;
        for (int d = 0; d < dinput_devices; d++) {
            DIJOYSTATE2 js;
            dev[d].Poll();
            if (SUCCEEDED(dev[d].GetDeviceState(sizeof js, &js))) sink = sink + js.lX;
        }
    });
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 20000;
    if (n < 100) n = 100;

    // Nothing plugged in, through the system's libraries (here Wine's).
    pm_devices_use_system();
    pm_poll();
    pad_device list[PM_MAX_DEVICES];
    int found = pm_devices(list, PM_MAX_DEVICES);
    printf("system libraries loaded: xinput1_4 %s, xinput9_1_0 %s, dinput8 %s\n",
           GetModuleHandleA("xinput1_4.dll") ? "yes" : "no", GetModuleHandleA("xinput9_1_0.dll") ? "yes" : "no",
           GetModuleHandleA("dinput8.dll") ? "yes" : "no");
    double none_us = per_call_us(n, [] { pm_poll(); });
    printf("pm_poll, no controller (the system's XInput and DirectInput, %d listed): %.2f us, %.4f %% of one core "
           "at one poll per 20 ms\n",
           found, none_us, 100 * none_us / PERIOD_US);

    struct setup { int slots, dinput; const char* what; };
    for (setup s : {setup{1, 0, "1 controller (XInput)"}, setup{2, 2, "4 controllers (2 XInput, 2 DirectInput)"}}) {
        figure f = measure(s.slots, s.dinput, n);
        printf("pm_poll, %s: %.2f us, %.4f %% of one core at one poll per 20 ms; the same device calls made "
               "directly: %.2f us\n",
               s.what, f.poll_us, 100 * f.poll_us / PERIOD_US, f.raw_us);
    }
    pm_devices_use(nullptr, nullptr);
    return 0;
}
