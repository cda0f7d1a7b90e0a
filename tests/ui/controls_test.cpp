// The control wrappers and fonts in a window of the test's own, at 96 and
// 144 dpi (the wrappers scale by the dpi they are told, whatever the screen).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "ui/controls.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"

namespace {

// Runs each test at both dpi values. The global dpi is set before the fonts are made, and wnd
// exists before a test calls a wrapper, because the wrappers work from these globals.
struct wrappers : ::testing::TestWithParam<int> {
    void SetUp() override
    {
        dpi = GetParam();
        WNDCLASSA wc{};
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            // An owner-drawn combo box asks its parent for heights while it is being created, so
            // the answer must be in place before w_combo runs. The unsigned itemID of the
            // selection field becomes -1 through the cast.
            if (m == WM_MEASUREITEM) {
                auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
                mi->itemHeight = combo_item_height(static_cast<int>(mi->itemID));
                return 1;
            }
            return DefWindowProcA(w, m, wp, lp);
        };
        wc.lpszClassName = "CvWrapperTest";
        // Later tests register the same class again; that fails and the first registration stays
        // in use.
        RegisterClassA(&wc);
        wnd = CreateWindowA("CvWrapperTest", "", WS_OVERLAPPEDWINDOW, 0, 0, 1600, 1000, nullptr, nullptr, nullptr,
                            nullptr);
        ASSERT_NE(wnd, nullptr);
        make_fonts();
    }
    void TearDown() override { DestroyWindow(wnd); }
};

TEST_P(wrappers, FontsAndComboItemHeightsFollowTheDpi)
{
    LOGFONTA lf{};
    ASSERT_NE(GetObjectA(f_ui, sizeof lf, &lf), 0);
    // Negative means character height, not cell height. MulDiv rounds 22.5 to 23.
    EXPECT_EQ(lf.lfHeight, -MulDiv(15, dpi, 96));  // -23 at 144 dpi
    EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
    ASSERT_NE(GetObjectA(f_title, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfQuality, ANTIALIASED_QUALITY);

    HWND combo = w_combo(600, 10, 10, 200, 300);
    ASSERT_NE(combo, nullptr);
    int field = static_cast<int>(SendMessageA(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    int items = static_cast<int>(SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0));
    // The field does not grow by the dpi ratio (26 * 1.5 would be 39), while the list rows do: 30
    // to 45.
    EXPECT_EQ(combo_item_height(-1), dpi == 144 ? 42 : 26);
    // Wine's combo box reports the selection field with its 2-pixel border.
    bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    EXPECT_EQ(field, combo_item_height(-1) + (wine ? 2 : 0));
    EXPECT_EQ(items, dpi == 144 ? 45 : 30);
    EXPECT_EQ(th_find(combo), nullptr) << "registered only as a field frame, which lookups skip";
}

TEST_P(wrappers, ListColumnsShareTheWidthLeftBesideTheScrollBar)
{
    static const char* const titles[3] = {"SERVER", "ADDRESS", "PLAYERS"};
    static const int percent[3] = {45, 35, 20};
    HWND list = w_list(400, 20, 20, 600, 200, 3, titles, percent);
    ASSERT_NE(list, nullptr);
    // At 96 dpi with a 17-pixel scroll bar: 600 - 12 - 17 - 2 = 569. The division drops fractions,
    // giving 256, 199 and 113, together 568, so the columns stay within the usable width.
    int usable = (600 - MulDiv(12, dpi, 96)) - GetSystemMetrics(SM_CXVSCROLL) - MulDiv(2, dpi, 96);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, i, 0), usable * percent[i] / 100) << i;
    if (dpi == 96 && GetSystemMetrics(SM_CXVSCROLL) == 17) {
        // The worked example: 569 usable pixels.
        EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0), 256);
        EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 1, 0), 199);
        EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 2, 0), 113);
    }
    // The list sits below its drawn header strip, inside the frame.
    RECT r;
    GetWindowRect(list, &r);
    MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&r), 2);
    // Only the insets scale, not the 20 passed in: (26, 53) at 96 dpi and (29, 70) at 144.
    EXPECT_EQ(r.left, 20 + MulDiv(6, dpi, 96));
    EXPECT_EQ(r.top, 20 + MulDiv(30, dpi, 96) + MulDiv(3, dpi, 96));
}

INSTANTIATE_TEST_SUITE_P(Dpi, wrappers, ::testing::Values(96, 144));

} // namespace
