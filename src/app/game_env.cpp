/*
 * Lays the launcher's settings and an online session out as NAME=VALUE strings packed end to end,
 * and joins them with the inherited environment into one block. Both builders write through put,
 * which takes the current offset and returns the next one, so entries follow each other without
 * gaps. The own entries carry no closing NUL; env_merge adds the one that ends the whole block.
 */
#include "app/game_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/graphics_options.h"

namespace {

// Appends one NUL-terminated string, cut to fit; returns the bytes used.
size_t put(char* buf, size_t size, size_t at, const char* text)
{
    if (at >= size) return at;
    int n = snprintf(buf + at, size - at, "%s", text);
    // snprintf returns the length the whole text needs, so used can exceed the space left, and the
    // offset then stops at size. With 10 bytes left, a 12-character text needs 13 but moves at by
    // 10.
    size_t used = static_cast<size_t>(n) + 1;
    return at + (used > size - at ? size - at : used);
}

// full stays set after the first assignment that doesn't fit, so a shorter one later can't slip in
// behind the gap.
struct table_fill {
    char* buf;
    size_t size, at;
    bool full;
};

void add_assignment(const char* a, size_t n, void* ctx)
{
    auto* f = static_cast<table_fill*>(ctx);
    if (f->full || f->size - f->at < n + 2) {  // room for it, its NUL and one more
        f->full = true;
        return;
    }
    memcpy(f->buf + f->at, a, n);
    f->buf[f->at + n] = 0;
    f->at += n + 1;
}

} // namespace

size_t env_own_items(char* buf, size_t size, const launch_settings& s)
{
    char line[600];
    snprintf(line, sizeof line, "EE_BORDERLESS=%d", s.borderless);
    size_t at = put(buf, size, 0, line);
    if (s.skip_movies) at = put(buf, size, at, "EE_SKIP_MOVIES=1");

    table_fill f{buf, size, at, false};
    for (int row = 0; row < GFX_ROWS; row++) gfx_each_assignment(gfx[row].env[s.choice[row]], add_assignment, &f);
    at = f.at;
    if (!f.full) {
        snprintf(line, sizeof line, "EE_VSYNC=%d", s.vsync);
        at = put(buf, size, at, line);
        snprintf(line, sizeof line, "EE_SHOW_FPS=%d", s.show_fps);
        at = put(buf, size, at, line);
    }
    snprintf(line, sizeof line, "EE_SETTINGS_INI=%s", s.ini_path);
    at = put(buf, size, at, line);
    if (at == size && size > 0) buf[size - 1] = 0;
    return at;
}

size_t env_online_block(char* buf, size_t size, const online_session& o)
{
    if (size < 2) return 0;
    size_t room = size - 1;  // keep one byte for the closing NUL
    char line[600];
    size_t at = 0;
    auto add = [&](const char* text) { at = put(buf, room, at, text); };
    add("EE_DETERMINISTIC=1");
    add("EE_SKIP_MOVIES=1");
    snprintf(line, sizeof line, "CV_NET_HOST=%s", o.host);
    add(line);
    snprintf(line, sizeof line, "CV_NET_PORT=%u", o.port);
    add(line);
    snprintf(line, sizeof line, "CV_NET_NAME=%s", o.name);
    add(line);
    snprintf(line, sizeof line, "CV_NET_PASS=%s", o.password);
    add(line);
    snprintf(line, sizeof line, "CV_NET_BUILD=%s", o.build_id);
    add(line);
    snprintf(line, sizeof line, "CV_NET_TOKEN=%016llx", static_cast<unsigned long long>(o.token));
    add(line);
    snprintf(line, sizeof line, "CV_NET_DELAY=%d", o.delay);
    add(line);
    snprintf(line, sizeof line, "CV_NET_MASK=%x", o.mask);
    add(line);
    for (int s = 0; s < 4; s++) {
        if (!o.names[s] || !o.names[s][0] || at > 1983) continue;
        snprintf(line, sizeof line, "CV_NET_NAME%d=%s", s + 1, o.names[s]);
        add(line);
    }
    if (at == room) buf[room - 1] = 0;
    // at never passes room, so this NUL lands at the latest in the byte kept back for it.
    buf[at] = 0;
    return at + 1;
}

size_t env_strings_len(const char* block)
{
    // Each string's length plus its NUL leads to the next one: "A=1", "B=2" and the empty string
    // move n to 4, then 8, where it stops.
    size_t n = 0;
    while (block[n]) n += strlen(block + n) + 1;
    return n;
}

char* env_merge(const char* own, size_t own_len, const char* extra, const char* inherited)
{
    size_t extra_len = extra ? env_strings_len(extra) : 0;
    size_t inherited_len = inherited ? env_strings_len(inherited) : 0;
    // The extra byte is for the NUL that closes the block, which none of the three lengths counts.
    char* out = static_cast<char*>(malloc(own_len + extra_len + inherited_len + 1));
    if (!out) return nullptr;
    memcpy(out, own, own_len);
    if (extra_len) memcpy(out + own_len, extra, extra_len);
    if (inherited_len) memcpy(out + own_len + extra_len, inherited, inherited_len);
    out[own_len + extra_len + inherited_len] = 0;
    return out;
}
