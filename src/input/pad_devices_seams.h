#pragma once
// Where the device polling meets the system, so that tests can put fakes in
// place of XInput and DirectInput.
#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <windows.h>
#include <dinput.h>
#include <xinput.h>

using pm_xinput_fn = DWORD(WINAPI*)(DWORD slot, XINPUT_STATE* state);
using pm_di_create_fn = HRESULT (*)(IDirectInput8A** out);

// Starts the module afresh as at process start, with the given XInputGetState
// (null: no XInput library) and DirectInput factory. Releases held devices.
void pm_devices_use(pm_xinput_fn xinput, pm_di_create_fn create_di);
// The same with the system's own interfaces, loaded on first need.
void pm_devices_use_system();
// Polls so far.
unsigned pm_frame_no();
