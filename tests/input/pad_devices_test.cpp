// Device enumeration and polling with fake XInput and DirectInput behind the
// module's seams: connect, disconnect, re-probe timing, unplug during a read,
// wide pads, hats, triggers from buttons and XInput pads kept out of
// DirectInput.
#include "fake_dinput.h"
#include "input/padmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace {

struct fake_slot {
    bool connected = false;
    XINPUT_STATE state{};
    int calls = 0;
};
// Global because the seam takes a plain function pointer, which cannot carry a fixture's state.
// The fixture resets all four before each of its tests.
fake_slot slots[4];

DWORD WINAPI fake_xinput(DWORD i, XINPUT_STATE* s)
{
    if (i > 3) return ERROR_BAD_ARGUMENTS;
    // Counted before the connection check, so probes of empty slots show up too.
    ++slots[i].calls;
    if (!slots[i].connected) return ERROR_DEVICE_NOT_CONNECTED;
    *s = slots[i].state;
    return ERROR_SUCCESS;
}

// The object that fake_di_create hands out. Null makes creation fail, as on a system without
// DirectInput.
fake_dinput* current_di;
int di_creates;
HRESULT fake_di_create(IDirectInput8A** out)
{
    ++di_creates;
    if (!current_di) return DIERR_NOTINITIALIZED;
    current_di->AddRef();
    *out = current_di;
    return DI_OK;
}

// The number n goes into the first field and into each of the last eight bytes: n = 1 gives 0x01,
// 0x11 and so on up to 0x71. Different small n therefore never compare equal.
GUID guid_n(uint32_t n, uint16_t vendor = 0x1234)
{
    GUID g{};
    g.Data1 = n;
    g.Data2 = static_cast<uint16_t>(vendor);
    g.Data3 = 0xBEEF;
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(0x10 * i + n);
    return g;
}

// The ids keep the order in which pm_devices lists them, so comparing the vector checks order as
// well as content.
std::vector<std::string> ids()
{
    pad_device d[PM_MAX_DEVICES];
    int n = pm_devices(d, PM_MAX_DEVICES);
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(d[i].id);
    return v;
}

struct pad_devices_test : ::testing::Test {
    fake_dinput dinput;
    std::deque<fake_device> devices;  // stable addresses

    void SetUp() override
    {
        for (auto& s : slots) s = fake_slot{};
        current_di = &dinput;
        di_creates = 0;
        pm_devices_use(fake_xinput, fake_di_create);
    }
    void TearDown() override
    {
        // This has to happen here, while dinput and devices still exist: the module calls Release
        // on them, and the fixture's members are destroyed only after TearDown.
        pm_devices_use(nullptr, nullptr);  // releases what the module holds
        current_di = nullptr;
    }
    // A DirectInput controller; vendor in the product GUID's first field.
    fake_device* attach(uint32_t n, unsigned vendor, const char* name, bool creatable = true)
    {
        fake_attached a;
        a.inst.dwSize = sizeof a.inst;
        a.inst.guidInstance = guid_n(n);
        // The product number sits in the high word and the vendor in the low one: vendor 0x054C
        // gives 0x0001054C.
        a.inst.guidProduct.Data1 = (0x0001u << 16) | vendor;
        snprintf(a.inst.tszProductName, sizeof a.inst.tszProductName, "%s", name);
        // Without a device the entry is still enumerated, but CreateDevice refuses it, and attach
        // returns null.
        if (creatable) {
            a.device = &devices.emplace_back();
        }
        dinput.attached.push_back(a);
        return a.device;
    }
    // Uses the module's own formatter, so the tests check which device is listed without fixing
    // the text form of its id.
    std::string id_of(uint32_t n)
    {
        GUID g = guid_n(n);
        char id[PM_ID_LEN];
        pm_di_id(id, sizeof id, g.Data1, g.Data2, g.Data3, g.Data4);
        return id;
    }
};

}  // namespace

TEST_F(pad_devices_test, FirstPollFindsXInputPadsInSlotOrder)
{
    slots[0].connected = slots[1].connected = true;
    slots[1].state.Gamepad.sThumbLY = 32767;
    slots[1].state.Gamepad.wButtons = XINPUT_GAMEPAD_A;
    pm_poll();
    for (auto& s : slots) EXPECT_EQ(s.calls, 1);  // the first poll probes all four

    pad_device d[PM_MAX_DEVICES];
    ASSERT_EQ(pm_devices(d, PM_MAX_DEVICES), 2);
    EXPECT_STREQ(d[0].id, "xinput:0");
    EXPECT_STREQ(d[0].name, "Xbox controller 1");
    EXPECT_EQ(d[0].layout, 1);
    EXPECT_STREQ(d[1].id, "xinput:1");
    EXPECT_STREQ(d[1].name, "Xbox controller 2");
    // With room for one entry, the result is the number written and not the number present.
    EXPECT_EQ(pm_devices(d, 1), 1);

    pad_state s;
    ASSERT_EQ(pm_state("xinput:1", &s), 1);
    // XInput counts up as positive while pad_state counts down as positive, so a stick pushed
    // fully up from 32767 must arrive as -32768.
    EXPECT_EQ(s.axes[1], -32768);
    EXPECT_EQ(s.buttons[0], 1);
    // Covers slots out of range, a letter, no digit, an empty slot, a negative number, a trailing
    // digit and a malformed DirectInput id. Each must give 0 and not fall back to some valid slot.
    for (const char* bad : {"xinput:7", "xinput:x", "xinput:", "xinput:2", "xinput:-1", "xinput:11", "di:00"})
        EXPECT_EQ(pm_state(bad, &s), 0) << bad;
}

// Polls 2 to 121 span two rounds of 60. The turns are 15 frames apart: slot 1 at 15 and 75, slot 2
// at 30, slot 3 at 45 and 105. Spreading them keeps the cost of asking empty slots to one call per
// poll.
TEST_F(pad_devices_test, FreeSlotsAreProbedEverySixtyPollsStaggered)
{
    slots[0].connected = true;
    pm_poll();  // frame 1
    for (auto& s : slots) s.calls = 0;

    slots[2].connected = true;  // plugged in while the page is open
    std::vector<unsigned> probes[4];
    for (unsigned f = 2; f <= 121; ++f) {
        int before[4];
        for (int i = 0; i < 4; ++i) before[i] = slots[i].calls;
        pm_poll();
        ASSERT_EQ(pm_frame_no(), f);
        int free_probes = 0;
        for (int i = 1; i < 4; ++i)
            if (slots[i].calls > before[i]) {
                probes[i].push_back(f);
                // From frame 30 slot 2 is connected and read on every poll, so its calls no longer
                // count as probes of a free slot.
                if (i != 2 || f < 30) ++free_probes;
            }
        EXPECT_LE(free_probes, 1) << f;
        EXPECT_EQ(slots[0].calls, before[0] + 1) << "a connected slot is read on every poll";
        bool seen = false;
        for (const auto& id : ids()) seen |= id == "xinput:2";
        // The pad is plugged in before frame 2 but may appear only at its slot's turn, and must
        // then stay listed.
        EXPECT_EQ(seen, f >= 30) << f;
    }
    EXPECT_EQ(probes[1], (std::vector<unsigned>{15, 75}));
    EXPECT_EQ(probes[3], (std::vector<unsigned>{45, 105}));
    EXPECT_EQ(probes[2].front(), 30u);
    // Frames 30 to 121 inclusive make 121 - 30 + 1 = 92 calls.
    EXPECT_EQ(probes[2].size(), 92u);  // from frame 30 on, every poll
}

TEST_F(pad_devices_test, UnpluggedSlotDropsOutAtOnceAndIsProbedAgainLater)
{
    slots[0].connected = slots[3].connected = true;
    pm_poll();
    EXPECT_EQ(ids(), (std::vector<std::string>{"xinput:0", "xinput:3"}));
    slots[0].connected = false;
    pm_poll();  // frame 2
    EXPECT_EQ(ids(), (std::vector<std::string>{"xinput:3"}));
    pad_state s;
    EXPECT_EQ(pm_state("xinput:0", &s), 0);

    slots[0].connected = true;
    // The failed read in frame 2 is already in this count. It must not grow before frame 60,
    // although the pad is plugged in again: a dropped slot waits for its turn like any free one.
    int calls = slots[0].calls;
    while (pm_frame_no() < 59) pm_poll();
    EXPECT_EQ(slots[0].calls, calls);
    EXPECT_EQ(ids(), (std::vector<std::string>{"xinput:3"}));
    pm_poll();  // frame 60: slot 0's turn
    EXPECT_EQ(ids(), (std::vector<std::string>{"xinput:0", "xinput:3"}));
}

// Six controllers are attached and two survive. Numbers 1 and 6 carry the "ig_" marker of XInput
// pads in their path, 2 cannot be created and 3 refuses the data format. Only 4 and 5 may be
// listed, after the XInput pad.
TEST_F(pad_devices_test, EnumerationKeepsGamePadsAndSkipsTheRest)
{
    slots[1].connected = true;
    fake_device* xbox = attach(1, 0x045E, "Controller (Xbox One For Windows)");
    xbox->path = "\\\\?\\hid#vid_045e&pid_02ff&ig_00#8&2";
    attach(2, 0x1234, "Broken", false);
    fake_device* noformat = attach(3, 0x1234, "Wheel");
    noformat->format_fails = true;
    fake_device* ps = attach(4, 0x054C, "Wireless Controller");
    fake_device* nameless = attach(5, 0x2DC8, "");
    nameless->path_fails = true;  // kept: nothing says it is an XInput pad
    fake_device* sw = attach(6, 0x057E, "Pro Controller");
    sw->path = "\\\\?\\HID#VID_057E&PID_2009#IG_X";  // upper-case marker too

    pm_poll();
    EXPECT_EQ(dinput.enums, 1);
    EXPECT_EQ(dinput.last_class, static_cast<DWORD>(DI8DEVCLASS_GAMECTRL));
    EXPECT_EQ(dinput.last_flags, static_cast<DWORD>(DIEDFL_ATTACHEDONLY));
    // One reference is the fake's own initial count, so 1 means that the module let go of a device
    // it had created and then rejected.
    EXPECT_EQ(xbox->refs, 1);      // released again
    EXPECT_EQ(noformat->refs, 1);
    EXPECT_EQ(sw->refs, 1);

    pad_device d[PM_MAX_DEVICES];
    ASSERT_EQ(pm_devices(d, PM_MAX_DEVICES), 3);
    EXPECT_STREQ(d[0].id, "xinput:1");
    EXPECT_EQ(std::string(d[1].id), id_of(4));
    EXPECT_STREQ(d[1].name, "Wireless Controller");
    EXPECT_EQ(d[1].layout, 2);
    EXPECT_EQ(std::string(d[2].id), id_of(5));
    // An empty product name is replaced by a general one, so the list never shows a blank entry.
    EXPECT_STREQ(d[2].name, "Game controller");
    EXPECT_EQ(d[2].layout, 4);

    for (fake_device* dev : {ps, nameless}) {
        // The initial count plus the one reference the module holds while it keeps the device.
        EXPECT_EQ(dev->refs, 2);
        EXPECT_EQ(dev->format, &c_dfDIJoystick2);
        EXPECT_EQ(dev->range_min, -32768);
        EXPECT_EQ(dev->range_max, 32767);
        EXPECT_EQ(dev->range_how, static_cast<DWORD>(DIPH_DEVICE));
        EXPECT_GE(dev->acquires, 1);
        EXPECT_EQ(dev->coop_levels, 0);
        // The poll that enumerates also reads, so a new device has a state at once.
        EXPECT_EQ(dev->reads, 1);
    }

    pm_poll();  // a plain poll reads but never enumerates
    EXPECT_EQ(dinput.enums, 1);
    EXPECT_EQ(ps->reads, 2);
}

// Three vendors with different button orders go through one poll. The Sony pad's device buttons 1
// and 0 become buttons 0 and 2, whereas on the Nintendo pad button 0 stays 0.
TEST_F(pad_devices_test, StatesFromWidePadsHatsAndTriggerButtons)
{
    fake_device* ps = attach(1, 0x054C, "Wireless Controller");
    fake_device* wide = attach(2, 0x0079, "Twin USB Joystick");
    fake_device* ns = attach(3, 0x057E, "Pro Controller");
    ps->js.rgbButtons[1] = 0x80;
    ps->js.rgbButtons[0] = 0x80;
    ps->js.rgbButtons[6] = 0x80;
    ps->js.rgbButtons[7] = 0x80;
    ps->js.lX = -32768;
    ps->js.lRz = 1234;
    ps->js.lRx = -5;
    wide->js.rgbButtons[19] = 0x80;
    // Hat angles are in hundredths of a degree clockwise from north: 4500 is 45 degrees, so both
    // up (12) and right (15) must be set.
    wide->js.rgdwPOV[0] = 4500;
    ns->js.rgbButtons[0] = 0x80;
    // Some drivers report a centred hat with only the low word all ones. Taken as an angle it
    // would press a direction, so the low word alone must decide.
    ns->js.rgdwPOV[0] = 0x0000FFFF;
    pm_poll();

    pad_state s;
    ASSERT_EQ(pm_state(id_of(1).c_str(), &s), 1);
    EXPECT_EQ(s.buttons[0], 1);
    EXPECT_EQ(s.buttons[2], 1);
    EXPECT_EQ(s.buttons[1], 0);
    // Device buttons 6 and 7 are digital triggers here, and a pressed one must read as a fully
    // pulled axis.
    EXPECT_EQ(s.axes[4], 32767);
    EXPECT_EQ(s.axes[5], 32767);
    EXPECT_EQ(s.axes[0], -32768);
    EXPECT_EQ(s.axes[3], 1234);
    // The device's own lRx value is kept on axis 6, since axes 4 and 5 are filled from the trigger
    // buttons.
    EXPECT_EQ(s.axes[6], -5);

    ASSERT_EQ(pm_state(id_of(2).c_str(), &s), 1);
    EXPECT_EQ(s.buttons[21], 1);
    EXPECT_EQ(s.buttons[12], 1);
    EXPECT_EQ(s.buttons[15], 1);
    EXPECT_EQ(s.buttons[13] + s.buttons[14], 0);

    ASSERT_EQ(pm_state(id_of(3).c_str(), &s), 1);
    EXPECT_EQ(s.buttons[0], 1);
    EXPECT_EQ(s.buttons[12] + s.buttons[13] + s.buttons[14] + s.buttons[15], 0);

    // A new state replaces the old one completely.
    ps->js = DIJOYSTATE2{};
    // The fresh DIJOYSTATE2 has zeroed hats, which would mean up, so the first one is centred
    // again.
    ps->js.rgdwPOV[0] = 0xFFFFFFFF;
    pm_poll();
    ASSERT_EQ(pm_state(id_of(1).c_str(), &s), 1);
    EXPECT_EQ(s.buttons[0] + s.buttons[2], 0);
    // A released trigger button rests at 0, not at the negative end of the axis.
    EXPECT_EQ(s.axes[4], 0);
}

TEST_F(pad_devices_test, FailedReadsRetryOnceThenDropTheDevice)
{
    fake_device* pad = attach(1, 0x1234, "Pad");
    pm_poll();
    pad->fail_polls = 1;
    pad->fail_reads = 1;  // the retry after acquiring succeeds
    int acquires = pad->acquires;
    pad->js.rgbButtons[3] = 0x80;
    pm_poll();
    // Two failures, one in Poll and one in the read, go with two further Acquire calls.
    EXPECT_EQ(pad->acquires, acquires + 2);
    // The counter runs from the device's creation, so the first pm_poll is included in the 3.
    EXPECT_EQ(pad->polls, 3);
    pad_state s;
    ASSERT_EQ(pm_state(id_of(1).c_str(), &s), 1);
    EXPECT_EQ(s.buttons[3], 1);

    pad->fail_reads = 2;  // lost, not unplugged: drops out without a rebuild
    pm_poll();
    EXPECT_EQ(pm_state(id_of(1).c_str(), &s), 0);
    EXPECT_TRUE(ids().empty());
    pm_poll();
    EXPECT_EQ(dinput.enums, 1);
    // The device was kept while its reads failed, so the next poll simply reads it again; the
    // unchanged enumeration count shows that no rebuild was involved.
    ASSERT_EQ(pm_state(id_of(1).c_str(), &s), 1);  // back once a read works
    EXPECT_EQ(s.buttons[3], 1);
}

TEST_F(pad_devices_test, UnplugDuringAReadRebuildsTheList)
{
    fake_device* a = attach(1, 0x1234, "A");
    fake_device* b = attach(2, 0x1234, "B");
    pm_poll();
    EXPECT_EQ(ids(), (std::vector<std::string>{id_of(1), id_of(2)}));

    // Far more failures than the test has reads, so the device never recovers.
    a->fail_reads = 1000;
    a->fail_hr = DIERR_UNPLUGGED;
    // Removes it from the enumeration only. The fake itself stays in devices, so its counters can
    // still be checked.
    dinput.attached.erase(dinput.attached.begin());
    pm_poll();
    EXPECT_EQ(ids(), (std::vector<std::string>{id_of(2)}));
    // The failing poll only drops A and notes that a rebuild is due; enumeration waits for the
    // next poll.
    EXPECT_EQ(dinput.enums, 1);

    pm_poll();  // the rebuild: both released, only B comes back
    EXPECT_EQ(dinput.enums, 2);
    EXPECT_EQ(a->refs, 1);
    EXPECT_GE(a->unacquires, 1);
    // B was released and created anew. A count of 3 would mean that the old reference had leaked.
    EXPECT_EQ(b->refs, 2);
    EXPECT_EQ(ids(), (std::vector<std::string>{id_of(2)}));
    pm_poll();
    // The request is used up by one rebuild; otherwise each later poll would enumerate again.
    EXPECT_EQ(dinput.enums, 2);
}

TEST_F(pad_devices_test, UnpluggedDeviceThatAlreadyFailedAsksForOneRebuild)
{
    fake_device* a = attach(1, 0x1234, "A");
    pm_poll();
    // fail_hr still has its default DIERR_INPUTLOST, so the next poll drops the device without
    // asking for a rebuild.
    a->fail_reads = 1000;  // lost first, then reported unplugged
    pm_poll();
    a->fail_hr = DIERR_UNPLUGGED;
    pm_poll();
    // A rebuild requested by the previous poll would run in this one, so a single poll could not
    // prove that there is none.
    pm_poll();
    EXPECT_EQ(dinput.enums, 1);  // only a working device's unplug rebuilds
}

// A controller attached after the first poll stays unseen until pm_devices_changed is called, and
// even then it appears only with the following poll.
TEST_F(pad_devices_test, DeviceChangeRebuildsOnTheNextPoll)
{
    pm_poll();
    EXPECT_TRUE(ids().empty());
    attach(7, 0x054C, "Wireless Controller");
    pm_poll();
    EXPECT_TRUE(ids().empty());
    pm_devices_changed();
    pm_poll();
    EXPECT_EQ(dinput.enums, 2);
    EXPECT_EQ(ids(), (std::vector<std::string>{id_of(7)}));
    EXPECT_EQ(di_creates, 1);  // the interface is made once
}

TEST_F(pad_devices_test, AtMostSixteenDirectInputDevices)
{
    for (uint32_t n = 1; n <= 20; ++n) attach(n, 0x1234, "Pad");
    slots[0].connected = true;
    pm_poll();
    EXPECT_EQ(dinput.callbacks, 16);  // enumeration stopped once full
    pad_device d[20];
    // One XInput pad and sixteen DirectInput devices make 17. The pad takes index 0, so index n
    // holds the controller attached as number n.
    ASSERT_EQ(pm_devices(d, 20), 17);
    EXPECT_STREQ(d[0].id, "xinput:0");
    EXPECT_EQ(std::string(d[16].id), id_of(16));
    EXPECT_EQ(pm_devices(d, 4), 4);  // capacity respected
    EXPECT_EQ(std::string(d[3].id), id_of(3));
}

// A failed creation is remembered, even across a device change, so polls do not keep paying for an
// attempt that failed. XInput pads must work regardless.
TEST_F(pad_devices_test, NoDirectInputLeavesXInput)
{
    current_di = nullptr;
    slots[2].connected = true;
    pm_poll();
    EXPECT_EQ(ids(), (std::vector<std::string>{"xinput:2"}));
    pm_devices_changed();
    pm_poll();
    EXPECT_EQ(di_creates, 1);  // never tried again
}

// With no XInput function there is nothing to list the pad through, yet its marked path must still
// keep it out of the DirectInput list.
TEST(pad_devices_no_xinput, XInputPadsAreNotListedThroughDirectInputEither)
{
    fake_dinput dinput;
    fake_device xbox;
    xbox.path = "\\\\?\\hid#vid_045e&pid_02ff&ig_00#8&2";
    fake_attached a;
    a.inst.guidInstance = guid_n(1);
    a.device = &xbox;
    dinput.attached.push_back(a);
    current_di = &dinput;
    pm_devices_use(nullptr, fake_di_create);
    pm_poll();
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(xbox.refs, 1);
    // There is no fixture to clean up here, so the module must let go of the fakes before these
    // locals are destroyed.
    pm_devices_use(nullptr, nullptr);
    current_di = nullptr;
}

// Runs against whatever the machine has, possibly nothing, so it can check only the form and the
// limits of the result.
TEST(pad_devices_system, RealInterfacesListOnlyWellFormedDevices)
{
    pm_devices_use_system();
    for (int i = 0; i < 3; ++i) pm_poll();
    pad_device d[PM_MAX_DEVICES];
    int n = pm_devices(d, PM_MAX_DEVICES);
    ASSERT_GE(n, 0);
    // Four XInput slots and at most sixteen DirectInput devices.
    ASSERT_LE(n, 20);
    for (int i = 0; i < n; ++i) {
        std::string id = d[i].id;
        // rfind with position 0 matches only at the start, so it is a prefix test. A DirectInput
        // id is the 3 characters of "di:" and 35 more.
        EXPECT_TRUE(id.rfind("xinput:", 0) == 0 || (id.rfind("di:", 0) == 0 && id.size() == 38)) << id;
        pad_state s;
        // No poll comes between listing and asking, so every listed id must still have a state.
        EXPECT_EQ(pm_state(d[i].id, &s), 1);
    }
}
