// The accessible layer over oleacc's standard proxies (see accessible.h).
#include "ui/accessible.h"

#include <commctrl.h>
#include <oleacc.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "ui/widget_registry.h"

namespace {

constexpr int NAMED_MAX = 64;
struct named {
    HWND w;
    wchar_t name[64];
    HWND value_from;
};
named names[NAMED_MAX];
int nnames;

const named* name_of(HWND w)
{
    for (int i = 0; i < nnames; i++)
        if (names[i].w == w) return &names[i];
    return nullptr;
}

bool is_class(HWND w, const char* cls)
{
    char c[32] = "";
    return GetClassNameA(w, c, sizeof c) && lstrcmpiA(c, cls) == 0;
}

BSTR wide_text(const char* utf8)
{
    wchar_t wide[512];
    if (!MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 512)) wide[0] = 0;
    return SysAllocString(wide);
}

BSTR window_text(HWND w)
{
    wchar_t text[512] = L"";
    GetWindowTextW(w, text, 512);
    return SysAllocString(text);
}

// The role of a widget kind, or 0 to keep the proxy's.
long role_of(HWND w, const th_widget* r)
{
    if (!r) {
        // A field: its frame record is the only one of its window.
        if (is_class(w, WC_COMBOBOXA)) return ROLE_SYSTEM_COMBOBOX;
        if (is_class(w, WC_LISTVIEWA) || is_class(w, "ListBox")) return ROLE_SYSTEM_LIST;
        if (is_class(w, WC_EDITA)) return ROLE_SYSTEM_TEXT;
        return 0;
    }
    switch (r->kind) {
    case TH_NAV:
    case TH_PRIMARY:
    case TH_SECONDARY: return ROLE_SYSTEM_PUSHBUTTON;
    case TH_CHECK: return ROLE_SYSTEM_CHECKBUTTON;
    case TH_SLIDER: return ROLE_SYSTEM_SLIDER;
    case TH_PROGRESS: return ROLE_SYSTEM_PROGRESSBAR;
    default: return ROLE_SYSTEM_STATICTEXT;
    }
}

class widget_accessible final : public IAccessible {
public:
    widget_accessible(HWND w, IAccessible* inner) : w_(w), inner_(inner) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override
    {
        if (!out) return E_POINTER;
        if (id == __uuidof(IUnknown) || id == __uuidof(IDispatch) || id == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        return inner_->QueryInterface(id, out);  // IEnumVARIANT, IOleWindow: the proxy's
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) {
            inner_->Release();
            delete this;
        }
        return static_cast<ULONG>(n);
    }
    // IDispatch: the proxy's
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override { return inner_->GetTypeInfoCount(n); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return inner_->GetTypeInfo(i, l, t); }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override
    {
        return inner_->GetIDsOfNames(r, n, c, l, d);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID d, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e,
                                     UINT* a) override
    {
        return inner_->Invoke(d, r, l, f, p, v, e, a);
    }

    // IAccessible: what the drawing tells, for the control itself
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override
    {
        if (!self(child) || !out) return inner_->get_accName(child, out);
        const named* n = name_of(w_);
        const th_widget* r = th_find(w_);
        // Fields show their content, not their name; labels and buttons say what they show.
        if (n && (!r || GetWindowTextLengthW(w_) == 0)) {
            *out = SysAllocString(n->name);
            return *out ? S_OK : E_OUTOFMEMORY;
        }
        if (r) {
            *out = window_text(w_);
            return *out ? S_OK : E_OUTOFMEMORY;
        }
        return inner_->get_accName(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override
    {
        long role = self(child) && out ? role_of(w_, th_find(w_)) : 0;
        if (!role) return inner_->get_accRole(child, out);
        out->vt = VT_I4;
        out->lVal = role;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override
    {
        HRESULT hr = inner_->get_accState(child, out);
        if (!self(child) || !out) return hr;
        long s = SUCCEEDED(hr) && out->vt == VT_I4 ? out->lVal : 0;
        const th_widget* r = th_find(w_);
        if (!IsWindowEnabled(w_)) s |= STATE_SYSTEM_UNAVAILABLE;
        if (!IsWindowVisible(w_)) s |= STATE_SYSTEM_INVISIBLE;
        if (GetFocus() == w_) s |= STATE_SYSTEM_FOCUSED;
        if (r && r->kind == TH_CHECK) s = (s & ~STATE_SYSTEM_CHECKED) | (r->on ? STATE_SYSTEM_CHECKED : 0);
        if (r && r->kind == TH_NAV && r->on) s |= STATE_SYSTEM_SELECTED;  // the page shown
        if (r && r->kind <= TH_CHECK) s |= STATE_SYSTEM_FOCUSABLE;
        if (!r && is_class(w_, WC_EDITA) && (GetWindowLongA(w_, GWL_STYLE) & ES_PASSWORD)) s |= STATE_SYSTEM_PROTECTED;
        VariantInit(out);
        out->vt = VT_I4;
        out->lVal = s;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override
    {
        if (!self(child) || !out) return inner_->get_accValue(child, out);
        const th_widget* r = th_find(w_);
        const named* n = name_of(w_);
        char text[160] = "";
        if (r && (r->kind == TH_SLIDER || r->kind == TH_PROGRESS)) {
            if (n && n->value_from) GetWindowTextA(n->value_from, text, sizeof text);
            if (!text[0]) snprintf(text, sizeof text, "%d %%", (r->progress + 5) / 10);
        } else if (!r && is_class(w_, WC_COMBOBOXA)) {
            LRESULT at = SendMessageA(w_, CB_GETCURSEL, 0, 0);
            if (at >= 0 && SendMessageA(w_, CB_GETLBTEXTLEN, at, 0) < static_cast<LRESULT>(sizeof text))
                SendMessageA(w_, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
        } else {
            return inner_->get_accValue(child, out);
        }
        *out = wide_text(text);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    // IAccessible: the proxy's
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** p) override { return inner_->get_accParent(p); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* n) override { return inner_->get_accChildCount(n); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT c, IDispatch** p) override { return inner_->get_accChild(c, p); }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT c, BSTR* s) override { return inner_->get_accDescription(c, s); }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT c, BSTR* s) override { return inner_->get_accHelp(c, s); }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* f, VARIANT c, long* t) override
    {
        return inner_->get_accHelpTopic(f, c, t);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT c, BSTR* s) override
    {
        return inner_->get_accKeyboardShortcut(c, s);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* v) override { return inner_->get_accFocus(v); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* v) override { return inner_->get_accSelection(v); }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT c, BSTR* s) override
    {
        return inner_->get_accDefaultAction(c, s);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long f, VARIANT c) override { return inner_->accSelect(f, c); }
    HRESULT STDMETHODCALLTYPE accLocation(long* l, long* t, long* w, long* h, VARIANT c) override
    {
        return inner_->accLocation(l, t, w, h, c);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long d, VARIANT s, VARIANT* e) override { return inner_->accNavigate(d, s, e); }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* c) override { return inner_->accHitTest(x, y, c); }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT c) override { return inner_->accDoDefaultAction(c); }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT c, BSTR s) override { return inner_->put_accName(c, s); }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT c, BSTR s) override { return inner_->put_accValue(c, s); }

private:
    static bool self(const VARIANT& c) { return c.vt == VT_I4 && c.lVal == CHILDID_SELF; }
    LONG refs_ = 1;
    HWND w_;
    IAccessible* inner_;
};

// The window procedures the controls had before (a combo box's and the
// slider's own included). A plain table rather than comctl32's subclassing:
// that looks its chain up in a window property at every message, and under
// Wine each such look is a round trip to the Wine server (the frames read
// every label's text each time).
constexpr int ATTACHED_MAX = 160;
HWND attached[ATTACHED_MAX];
WNDPROC before[ATTACHED_MAX];
int nattached;

WNDPROC before_of(HWND w)
{
    for (int i = 0; i < nattached; i++)
        if (attached[i] == w) return before[i];
    return nullptr;
}

LRESULT answer(HWND w, WPARAM wp)
{
    IAccessible* inner = nullptr;
    if (FAILED(CreateStdAccessibleObject(w, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&inner))) ||
        !inner)
        return 0;
    auto* a = new (std::nothrow) widget_accessible(w, inner);
    if (!a) {
        inner->Release();
        return 0;
    }
    LRESULT result = LresultFromObject(__uuidof(IAccessible), wp, static_cast<IAccessible*>(a));
    a->Release();  // the result holds its own reference
    return result;
}

LRESULT CALLBACK acc_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    WNDPROC prev = before_of(w);
    if (msg == WM_GETOBJECT && static_cast<LONG>(lp) == OBJID_CLIENT)
        if (LRESULT r = answer(w, wp)) return r;
    return prev ? CallWindowProcA(prev, w, msg, wp, lp) : DefWindowProcA(w, msg, wp, lp);
}

} // namespace

void th_acc_name(HWND w, const char* name, HWND value_from)
{
    if (!w) return;
    named* n = const_cast<named*>(name_of(w));
    if (!n) {
        if (nnames >= NAMED_MAX) return;
        n = &names[nnames++];
    }
    n->w = w;
    n->value_from = value_from;
    if (!MultiByteToWideChar(CP_UTF8, 0, name, -1, n->name, 64)) n->name[0] = 0;
}

void th_acc_attach(HWND w)
{
    if (!w || before_of(w) || nattached >= ATTACHED_MAX) return;
    attached[nattached] = w;
    before[nattached] = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(w, GWLP_WNDPROC));
    nattached++;
    SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(acc_proc));
}

void th_acc_state_changed(HWND w) { NotifyWinEvent(EVENT_OBJECT_STATECHANGE, w, OBJID_CLIENT, CHILDID_SELF); }
void th_acc_value_changed(HWND w) { NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, w, OBJID_CLIENT, CHILDID_SELF); }
void th_acc_name_changed(HWND w) { NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, w, OBJID_CLIENT, CHILDID_SELF); }
