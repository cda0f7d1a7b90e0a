// Text that fits: every text of every page (labels, hints, status lines,
// buttons, switches, headers, the title and help line) measured by the
// launcher with the control's own font against the room it is drawn in,
// asked through the window. Run at 96 dpi and, in a prefix of its own, at 144.
#include "support/launcher_fixture.h"

namespace {

struct fit {
    long need_w, need_h, room_w, room_h;
};

TEST_F(launcher, EveryTextOfEveryPageFitsItsBox)
{
    prepare_tools();  // a built-looking install shows Setup's texts as after a build too
    start();
    UINT query = RegisterWindowMessageA("CorvaneWidgetState");
    auto measure = [&](HWND c, fit* f) {
        DWORD_PTR need = 0, room = 0;
        if (!SendMessageTimeoutA(w, query, reinterpret_cast<WPARAM>(c), 3, SMTO_ABORTIFHUNG, 5000, &need) || !need ||
            static_cast<LONG_PTR>(need) == -1)
            return false;
        SendMessageTimeoutA(w, query, reinterpret_cast<WPARAM>(c), 4, SMTO_ABORTIFHUNG, 5000, &room);
        *f = {LOWORD(need), HIWORD(need), LOWORD(room), HIWORD(room)};
        return true;
    };
    struct page { int nav, tab; };
    int measured = 0;
    for (page p : {page{104, 0}, page{100, 0}, page{101, 0}, page{102, 0}, page{103, 650}, page{103, 651}}) {
        click(p.nav);
        if (p.tab) click(p.tab);
        SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, nullptr);
        screenshot("text_fit_" + std::to_string(p.nav) + (p.tab ? "_" + std::to_string(p.tab) : "") + "_" +
                   std::to_string(dpi()));
        for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            fit f;
            if (!IsWindowVisible(c) || !measure(c, &f)) continue;
            measured++;
            EXPECT_TRUE(f.need_w <= f.room_w && f.need_h <= f.room_h)
                << "\"" << text(c) << "\" (page " << p.nav << ", control " << GetDlgCtrlID(c) << ") needs " << f.need_w
                << " x " << f.need_h << ", has " << f.room_w << " x " << f.room_h << " at " << dpi() << " dpi";
        }
    }
    EXPECT_GE(measured, 60);
}

} // namespace
