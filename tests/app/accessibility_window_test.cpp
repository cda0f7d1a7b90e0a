// What a screen reader reads of the launcher, read back from this second
// program through oleacc (AccessibleObjectFromWindow, as a screen reader
// asks): the name, role, state and value of every visible control of every
// page, a switch toggled by a click, and the status line's name-change event.
// Wine's standard proxies are generic (no combo box items or list view rows
// as children), so those are read as the proxies on Windows read them: the
// combo boxes' strings (CBS_HASSTRINGS) and the list view's item texts.
#include "support/launcher_fixture.h"

#include <oleacc.h>

#include <map>

namespace {

struct accessible_view {
    HRESULT hr = E_FAIL;
    std::string name, value;
    long role = 0, state = 0;
};

std::string narrow(BSTR b)
{
    if (!b) return "";
    char out[1024] = "";
    WideCharToMultiByte(CP_UTF8, 0, b, -1, out, sizeof out, nullptr, nullptr);
    SysFreeString(b);
    return out;
}

accessible_view read_accessible(HWND c)
{
    accessible_view v;
    IAccessible* a = nullptr;
    v.hr = AccessibleObjectFromWindow(c, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&a));
    if (FAILED(v.hr) || !a) return v;
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if (a->get_accName(self, &text) == S_OK) v.name = narrow(text);
    text = nullptr;
    if (a->get_accValue(self, &text) == S_OK) v.value = narrow(text);
    VARIANT r;
    VariantInit(&r);
    if (SUCCEEDED(a->get_accRole(self, &r)) && r.vt == VT_I4) v.role = r.lVal;
    VariantInit(&r);
    if (SUCCEEDED(a->get_accState(self, &r)) && r.vt == VT_I4) v.state = r.lVal;
    a->Release();
    return v;
}

std::string class_of(HWND c)
{
    char cls[64] = "";
    GetClassNameA(c, cls, sizeof cls);
    return cls;
}

// Names of the controls that show no text of their own (or show content).
const std::map<int, std::string> FIELD_NAMES = {
    {200, "Your disc image"}, {203, "Build log"}, {204, "Build progress"}, {400, "Servers"}, {402, "Address"},
    {403, "Your name"}, {404, "Password (if any)"}, {407, "Players in the lobby"}, {500, "Player"},
    {501, "Controller"}, {504, "Aim speed"}, {507, "Bindings"}, {652, "Volume"}, {654, "Output device"},
    {600, "Renderer"},
};
const int SWITCHES[] = {502, 503, 640, 641, 901, 905};
const std::map<int, int> SLIDER_READOUT = {{504, 505}, {652, 653}};

std::vector<HWND> name_changes;
void CALLBACK on_event(HWINEVENTHOOK, DWORD event, HWND w, LONG object, LONG child, DWORD, DWORD)
{
    if (event == EVENT_OBJECT_NAMECHANGE && object == OBJID_CLIENT && child == CHILDID_SELF) name_changes.push_back(w);
}

TEST_F(launcher, ScreenReadersReadEveryControlOfEveryPage)
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    start();
    struct page { int nav; int tab; };
    const page pages[] = {{104, 0}, {100, 0}, {101, 0}, {102, 0}, {103, 650}, {103, 651}};
    int checked_fields = 0, switches_seen = 0;
    for (page p : pages) {
        click(p.nav);
        if (p.tab) click(p.tab);
        SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, nullptr);
        for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!IsWindowVisible(c)) continue;
            int id = GetDlgCtrlID(c);
            std::string cls = class_of(c), shown = text(c);
            accessible_view a = read_accessible(c);
            SCOPED_TRACE("page " + std::to_string(p.nav) + ", control " + std::to_string(id) + " (" + cls + ") \"" +
                         shown + "\"");
            ASSERT_EQ(a.hr, S_OK);
            auto named = FIELD_NAMES.find(id);
            bool is_switch = std::find(std::begin(SWITCHES), std::end(SWITCHES), id) != std::end(SWITCHES);
            if (lstrcmpiA(cls.c_str(), "Button") == 0) {
                if (SLIDER_READOUT.count(id)) {
                    EXPECT_EQ(a.role, ROLE_SYSTEM_SLIDER);
                    EXPECT_EQ(a.name, named->second);
                    EXPECT_EQ(a.value, text(SLIDER_READOUT.at(id)));
                    EXPECT_FALSE(a.value.empty());
                } else if (is_switch) {
                    switches_seen++;
                    EXPECT_EQ(a.role, ROLE_SYSTEM_CHECKBUTTON);
                    EXPECT_EQ(a.name, shown);
                    EXPECT_EQ((a.state & STATE_SYSTEM_CHECKED) != 0, widget(id, 0) != 0);
                } else {
                    EXPECT_EQ(a.role, ROLE_SYSTEM_PUSHBUTTON);
                    EXPECT_EQ(a.name, shown);
                    EXPECT_FALSE(a.name.empty());
                    if (id >= 100 && id <= 104) {
                        EXPECT_EQ((a.state & STATE_SYSTEM_SELECTED) != 0, id == p.nav);
                    }
                }
                EXPECT_EQ((a.state & STATE_SYSTEM_UNAVAILABLE) != 0, !IsWindowEnabled(c));
            } else if (lstrcmpiA(cls.c_str(), "Static") == 0) {
                if (id == 204) {
                    EXPECT_EQ(a.role, ROLE_SYSTEM_PROGRESSBAR);
                    EXPECT_EQ(a.name, "Build progress");
                    EXPECT_EQ(a.value, std::to_string((widget(204, 1) + 5) / 10) + " %");
                } else {
                    EXPECT_EQ(a.role, ROLE_SYSTEM_STATICTEXT);
                    EXPECT_EQ(a.name, shown);  // empty only for a line that shows nothing now
                }
            } else if (lstrcmpiA(cls.c_str(), "ComboBox") == 0) {
                EXPECT_EQ(a.role, ROLE_SYSTEM_COMBOBOX);
                if (named != FIELD_NAMES.end()) {
                    EXPECT_EQ(a.name, named->second);
                }
                EXPECT_FALSE(a.name.empty());
                std::vector<std::string> items = entries(id);
                int at = selected(id);
                EXPECT_EQ(a.value, at >= 0 && at < static_cast<int>(items.size()) ? items[at] : "");
                EXPECT_TRUE(GetWindowLongA(c, GWL_STYLE) & CBS_HASSTRINGS) << "the proxy reads the items' strings";
                checked_fields++;
            } else {
                // Edits, the list views and the lobby's list box: named by their caption.
                long want = lstrcmpiA(cls.c_str(), "Edit") == 0 ? ROLE_SYSTEM_TEXT : ROLE_SYSTEM_LIST;
                EXPECT_EQ(a.role, want);
                if (named != FIELD_NAMES.end()) {
                    EXPECT_EQ(a.name, named->second);
                }
                EXPECT_FALSE(a.name.empty());
                if (id == 404) {
                    EXPECT_TRUE(a.state & STATE_SYSTEM_PROTECTED);
                }
                checked_fields++;
            }
        }
    }
    EXPECT_EQ(switches_seen, 6);
    EXPECT_GE(checked_fields, 20);
    // The bindings table's rows, as the list view's proxy reads them.
    click(102);
    EXPECT_EQ(SendMessageA(item(507), LVM_GETITEMCOUNT, 0, 0), 24);
    EXPECT_EQ(list_cell(507, 0, 0), "D-pad up");

    // A switch toggled by a click reads back as checked, then unchecked.
    click(103);
    click(650);
    bool before = widget(901, 0) != 0;
    RECT r;
    GetWindowRect(item(901), &r);
    for (bool want : {!before, before}) {
        xdo("mousemove %ld %ld click 1", r.left + 10, (r.top + r.bottom) / 2);
        ASSERT_TRUE(eventually([&] { return (widget(901, 0) != 0) == want; }, 10));
        EXPECT_EQ((read_accessible(item(901)).state & STATE_SYSTEM_CHECKED) != 0, want);
    }

    // A new status line is announced: the name-change event of its window.
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, on_event, pid, 0,
                                         WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    click(104);
    SendMessageA(item(200), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    click(202);
    HWND status = item(205);
    bool heard = eventually([&] {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        return std::find(name_changes.begin(), name_changes.end(), status) != name_changes.end();
    }, 10);
    UnhookWinEvent(hook);
    EXPECT_TRUE(heard);
    EXPECT_EQ(text(205), "Pick your Corvane disc image (.iso) first.");
    EXPECT_EQ(read_accessible(status).name, "Pick your Corvane disc image (.iso) first.");
    CoUninitialize();
}

} // namespace
