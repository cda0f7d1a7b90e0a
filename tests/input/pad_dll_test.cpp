// The real loading paths: XInputGetState found by name in "xinput1_4.dll" and
// DirectInput8Create in "dinput8.dll", here our stand-ins (Wine loads them
// with the native override this test runs under), plugged, pressed and
// unplugged through their environment variables. The launcher's window tests
// rely on both.
#include "input/pad_devices_seams.h"
#include "input/padmap.h"
#include "support/win_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XInputLibrary, LoadedAtRunTimeAndPolled)
{
    ASSERT_TRUE(SetDllDirectoryA((exe_folder() + "\\fake_xinput").c_str()));
    SetEnvironmentVariableA("CV_FAKE_XINPUT", "1=1000,3=0008");
    pm_devices_use_system();
    pm_poll();

    pad_device d[PM_MAX_DEVICES];
    int n = pm_devices(d, PM_MAX_DEVICES);
    ASSERT_GE(n, 2);
    EXPECT_STREQ(d[0].id, "xinput:1");
    EXPECT_STREQ(d[0].name, "Xbox controller 2");
    EXPECT_STREQ(d[1].id, "xinput:3");
    pad_state s;
    ASSERT_EQ(pm_state("xinput:1", &s), 1);
    EXPECT_EQ(s.buttons[0], 1);
    ASSERT_EQ(pm_state("xinput:3", &s), 1);
    EXPECT_EQ(s.buttons[15], 1);

    // Slot 1 unplugged; slot 3 with triggers and sticks after its buttons.
    SetEnvironmentVariableA("CV_FAKE_XINPUT", "3=0001:255:128:-32768:32767:100:-200");
    pm_poll();
    EXPECT_EQ(pm_state("xinput:1", &s), 0);
    ASSERT_EQ(pm_state("xinput:3", &s), 1);
    EXPECT_EQ(s.buttons[12], 1);
    EXPECT_EQ(s.buttons[15], 0);
    const int axes[PM_AXES] = {-32768, -32768, 100, 199, 32767, 128 * 32767 / 255, 0, 0};
    for (int a = 0; a < PM_AXES; a++) EXPECT_EQ(s.axes[a], axes[a]) << "axis " << a;
    SetDllDirectoryA(nullptr);
}

using create_fn = HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);
create_fn standin_create;
HRESULT create_standin(IDirectInput8A** out)
{
    return standin_create(GetModuleHandleA(nullptr), 0x0800, IID_IDirectInput8A, reinterpret_cast<void**>(out),
                          nullptr);
}

TEST(DirectInputLibrary, ListsPressesAndUnplugsTheControllersItIsGiven)
{
    HMODULE lib = LoadLibraryA((exe_folder() + "\\fake_dinput\\dinput8.dll").c_str());
    ASSERT_TRUE(lib);
    standin_create = reinterpret_cast<create_fn>(reinterpret_cast<void*>(GetProcAddress(lib, "DirectInput8Create")));
    ASSERT_TRUE(standin_create);
    SetEnvironmentVariableA("CV_FAKE_DINPUT", "054c,2,Wireless Controller;1234,1c1,Arcade Pad");
    pm_devices_use(nullptr, create_standin);
    pm_poll();

    pad_device d[PM_MAX_DEVICES];
    ASSERT_EQ(pm_devices(d, PM_MAX_DEVICES), 2);
    EXPECT_STREQ(d[0].name, "Wireless Controller");
    EXPECT_EQ(d[0].layout, PM_LAYOUT_PLAYSTATION);
    EXPECT_EQ(std::string(d[0].id).rfind("di:5eed0000-c0de-4a11-", 0), 0u) << d[0].id;
    EXPECT_STREQ(d[1].name, "Arcade Pad");
    EXPECT_EQ(d[1].layout, PM_LAYOUT_OTHER_DI);
    EXPECT_STRNE(d[0].id, d[1].id);
    pad_state s;
    ASSERT_EQ(pm_state(d[0].id, &s), 1);
    EXPECT_EQ(s.buttons[0], 1);  // device button 1: the bottom face button
    ASSERT_EQ(pm_state(d[1].id, &s), 1);
    EXPECT_EQ(s.buttons[2], 1);   // device button 0
    EXPECT_EQ(s.axes[4], 32767);  // device button 6: left trigger
    EXPECT_EQ(s.buttons[6], 1);   // device button 8: back; 7 is the right trigger
    EXPECT_EQ(s.axes[5], 32767);

    // The first one unplugged: the list is read again; the second keeps its id.
    std::string second = d[1].id;
    SetEnvironmentVariableA("CV_FAKE_DINPUT", "-;1234,0,Arcade Pad");
    pm_poll();  // the read fails: gone at once
    pm_poll();  // the list is rebuilt
    ASSERT_EQ(pm_devices(d, PM_MAX_DEVICES), 1);
    EXPECT_EQ(d[0].id, second);
    EXPECT_STREQ(d[0].name, "Arcade Pad");
    ASSERT_EQ(pm_state(d[0].id, &s), 1);
    EXPECT_EQ(s.buttons[2], 0);
    pm_devices_use(nullptr, nullptr);  // release the stand-in's objects before it goes
}

}  // namespace
