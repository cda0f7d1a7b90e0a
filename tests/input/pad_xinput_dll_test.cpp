// The real loading path: XInputGetState found by name in "xinput1_4.dll",
// here our stand-in (Wine loads it with the native override this test runs
// under), plugged and unplugged through its environment variable.
#include "input/pad_devices_seams.h"
#include "input/padmap.h"
#include "support/win_test_support.h"

#include <gtest/gtest.h>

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

    SetEnvironmentVariableA("CV_FAKE_XINPUT", "3=0001");  // slot 1 unplugged
    pm_poll();
    EXPECT_EQ(pm_state("xinput:1", &s), 0);
    ASSERT_EQ(pm_state("xinput:3", &s), 1);
    EXPECT_EQ(s.buttons[12], 1);
    EXPECT_EQ(s.buttons[15], 0);
}
