/*
 * Two in-memory COM objects play a DirectInput 8 interface and its devices, so that polling code
 * can be run against controllers a test scripts. A test fills the attached list; EnumDevices
 * passes each entry's description to the caller's callback, and CreateDevice finds the entry again
 * by instance GUID and hands out its device with one more reference. Fields set beforehand decide
 * which calls fail, while counters and recorded arguments show afterwards what was done. Release
 * here only counts down, so whoever declares the objects owns them and must keep them alive while
 * references are held.
 */
#pragma once
// Fake DirectInput 8 objects and a fake XInputGetState for the polling tests.
// Only the methods the pad map calls do anything; the rest refuse.
#include "input/pad_devices_seams.h"

#include <cstring>
#include <string>
#include <vector>

// Each pure virtual of the interface needs a body before the struct can be instantiated. The
// parameter types arrive as the variadic part, since their number differs.
#define CV_REFUSE(name, ...) \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }

struct fake_device : IDirectInputDevice8A {
    // How the device behaves.
    std::string path = "\\\\?\\hid#vid_1234&pid_0001#1";
    bool path_fails = false;
    bool format_fails = false;
    // Poll and GetDeviceState count their failures down separately, so a test can fail either one
    // alone.
    int fail_polls = 0;        // the next n polls fail
    int fail_reads = 0;        // the next n reads fail with fail_hr
    HRESULT fail_hr = DIERR_INPUTLOST;
    DIJOYSTATE2 js{};

    // What was done to it.
    int refs = 1;
    int acquires = 0, unacquires = 0, polls = 0, reads = 0, coop_levels = 0;
    const DIDATAFORMAT* format = nullptr;
    LONG range_min = 0, range_max = 0;
    DWORD range_how = 0;

    // A centred hat reads 0xFFFFFFFF. Left at zero, each hat would read as held straight up,
    // because 0 is the angle for north.
    fake_device() { js.rgdwPOV[0] = js.rgdwPOV[1] = js.rgdwPOV[2] = js.rgdwPOV[3] = 0xFFFFFFFF; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // No delete even at zero: the count is only a record. Back at 1 means that every reference
    // handed out has been returned.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    HRESULT STDMETHODCALLTYPE GetProperty(REFGUID prop, LPDIPROPHEADER h) override
    {
        // Predefined properties such as DIPROP_RANGE are small integers cast to GUID references,
        // so they are told apart by address. Comparing their contents would read through an
        // invalid pointer.
        if (&prop != &DIPROP_GUIDANDPATH || path_fails) return DIERR_UNSUPPORTED;
        auto* gp = reinterpret_cast<DIPROPGUIDANDPATH*>(h);
        // The caller must fill in both sizes before the call, as DirectInput demands, otherwise
        // the property is refused.
        if (h->dwSize != sizeof *gp || h->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, gp->wszPath, MAX_PATH);
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProperty(REFGUID prop, LPCDIPROPHEADER h) override
    {
        if (&prop != &DIPROP_RANGE) return DIERR_UNSUPPORTED;
        auto* r = reinterpret_cast<const DIPROPRANGE*>(h);
        if (h->dwSize != sizeof *r) return DIERR_INVALIDPARAM;
        range_min = r->lMin;
        range_max = r->lMax;
        range_how = h->dwHow;
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE Acquire() override { ++acquires; return DI_OK; }
    HRESULT STDMETHODCALLTYPE Unacquire() override { ++unacquires; return DI_OK; }
    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override
    {
        ++reads;
        // Each failure uses one up and leaves data untouched: with fail_reads = 1 the first read
        // fails and an immediate retry succeeds.
        if (fail_reads > 0) {
            --fail_reads;
            return fail_hr;
        }
        if (size != sizeof js) return DIERR_INVALIDPARAM;
        memcpy(data, &js, sizeof js);
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT f) override
    {
        if (format_fails) return DIERR_INVALIDPARAM;
        format = f;
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) override { ++coop_levels; return DI_OK; }
    HRESULT STDMETHODCALLTYPE Poll() override
    {
        ++polls;
        if (fail_polls > 0) {
            --fail_polls;
            return DIERR_NOTACQUIRED;
        }
        // DI_NOEFFECT is a success code other than DI_OK, so callers have to test with FAILED or
        // SUCCEEDED rather than compare with DI_OK.
        return DI_NOEFFECT;  // a device that needs no polling
    }

    CV_REFUSE(GetCapabilities, LPDIDEVCAPS)
    CV_REFUSE(EnumObjects, LPDIENUMDEVICEOBJECTSCALLBACKA, LPVOID, DWORD)
    CV_REFUSE(GetDeviceData, DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD)
    CV_REFUSE(SetEventNotification, HANDLE)
    CV_REFUSE(GetObjectInfo, LPDIDEVICEOBJECTINSTANCEA, DWORD, DWORD)
    CV_REFUSE(GetDeviceInfo, LPDIDEVICEINSTANCEA)
    CV_REFUSE(RunControlPanel, HWND, DWORD)
    CV_REFUSE(Initialize, HINSTANCE, DWORD, REFGUID)
    CV_REFUSE(CreateEffect, REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT*, LPUNKNOWN)
    CV_REFUSE(EnumEffects, LPDIENUMEFFECTSCALLBACKA, LPVOID, DWORD)
    CV_REFUSE(GetEffectInfo, LPDIEFFECTINFOA, REFGUID)
    CV_REFUSE(GetForceFeedbackState, LPDWORD)
    CV_REFUSE(SendForceFeedbackCommand, DWORD)
    CV_REFUSE(EnumCreatedEffectObjects, LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD)
    CV_REFUSE(Escape, LPDIEFFESCAPE)
    CV_REFUSE(SendDeviceData, DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD)
    CV_REFUSE(EnumEffectsInFile, LPCSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD)
    CV_REFUSE(WriteEffectToFile, LPCSTR, DWORD, LPDIFILEEFFECT, DWORD)
    CV_REFUSE(BuildActionMap, LPDIACTIONFORMATA, LPCSTR, DWORD)
    CV_REFUSE(SetActionMap, LPDIACTIONFORMATA, LPCSTR, DWORD)
    CV_REFUSE(GetImageInfo, LPDIDEVICEIMAGEINFOHEADERA)
};

// One attached controller as the enumeration reports it.
struct fake_attached {
    DIDEVICEINSTANCEA inst{};
    fake_device* device = nullptr;  // null: creating it fails
};

struct fake_dinput : IDirectInput8A {
    std::vector<fake_attached> attached;
    int refs = 1;
    int enums = 0, creates = 0, callbacks = 0;
    DWORD last_class = 0, last_flags = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* out, LPUNKNOWN) override
    {
        ++creates;
        for (auto& a : attached)
            if (IsEqualGUID(a.inst.guidInstance, guid)) {
                if (!a.device) return DIERR_DEVICENOTREG;
                // By COM rules the returned pointer carries its own reference, which the caller
                // must release.
                a.device->AddRef();
                *out = a.device;
                return DI_OK;
            }
        return DIERR_DEVICENOTREG;
    }
    HRESULT STDMETHODCALLTYPE EnumDevices(DWORD cls, LPDIENUMDEVICESCALLBACKA cb, LPVOID ref, DWORD flags) override
    {
        ++enums;
        // Class and flags are recorded but not applied: every attached entry is offered whatever
        // the caller asks for.
        last_class = cls;
        last_flags = flags;
        for (auto& a : attached) {
            // Counted before the call, so the callback that answers DIENUM_STOP is included.
            ++callbacks;
            if (cb(&a.inst, ref) == DIENUM_STOP) break;
        }
        return DI_OK;
    }
    CV_REFUSE(GetDeviceStatus, REFGUID)
    CV_REFUSE(RunControlPanel, HWND, DWORD)
    CV_REFUSE(Initialize, HINSTANCE, DWORD)
    CV_REFUSE(FindDevice, REFGUID, LPCSTR, LPGUID)
    CV_REFUSE(EnumDevicesBySemantics, LPCSTR, LPDIACTIONFORMATA, LPDIENUMDEVICESBYSEMANTICSCBA, LPVOID, DWORD)
    CV_REFUSE(ConfigureDevices, LPDICONFIGUREDEVICESCALLBACK, LPDICONFIGUREDEVICESPARAMSA, DWORD, LPVOID)
};

#undef CV_REFUSE
