// Shape plans: what a rounded shape did to each pixel it touched, kept so
// that the same shape on the next frame only redoes its blends. The widgets
// are drawn again every frame over the moving backdrop, almost always with
// the same rectangles, colours and weights; their distances, coverages and
// gradient colours need working out once.
//
//   th_pen              where a shape's pixel operations go
//   th_plan_begin/end   look a shape up, or record it and play the record
//   th_plans_next_frame the frame renderer's call at the start of each frame
//
// A shape is recorded the second time it is drawn unchanged (one drawn with
// new values every frame, like a breathing glow, is never recorded). Plans
// not used during the last frame are dropped. Playing a plan gives exactly
// the pixels that drawing the shape gives.
#pragma once
#include <algorithm>

#include "ui/theme_pixels.h"

struct th_plan;

// n pixels blended with one colour at weight a (1..255).
void th_blend_run(u32* p, int n, u32 colour, u32 a);
// n pixels blended at weight a (1..255), each with its own colour.
void th_blend_run_colours(u32* p, int n, const u32* colours, u32 a);
// n pixels blended with one colour, each at its own weight (0..256).
void th_blend_run_weights(u32* p, int n, u32 colour, const unsigned short* weights);
// n pixels with r, g and b (0..254) added to their channels, capped at 255.
void th_add_run(u32* p, int n, int r, int g, int b);

// Adding v to a channel c (0..255) in float and truncating, capped at 255,
// is min(255, c + trunc(v)) whenever 0 <= v < 255 and v's fraction is not
// within 2^-15 of the next whole number: below 512 a float's step is at most
// 2^-15, so the sum cannot round up to that number. *n = trunc(v) then.
inline bool th_whole_add(float v, int* n)
{
    if (!(v >= 0 && v < 255)) return false;
    *n = static_cast<int>(v);
    return v - static_cast<float>(*n) < 1 - 1.0f / 32768;
}

// A channel plus v in float, truncated and capped to 0..255.
inline u32 th_add_channel(u32 ch, float v)
{
    float s = ch + v;
    return static_cast<u32>(s >= 255 ? 255 : s <= 0 ? 0 : static_cast<int>(s));
}

// Where a shape's pixel operations go: straight into the frame (rec null),
// or into the plan being recorded. Weights a are th_blend's: nothing at 0 or
// less, the colour itself above 255.
struct th_pen {
    th_plan* rec = nullptr;

    void blend(u32* p, u32 colour, int a)
    {
        if (rec && record_blend(p, colour, a)) return;
        th_blend(p, colour, a);
    }
    void blend_run(u32* p, int n, u32 colour, int a)
    {
        if (a <= 0 || n <= 0) return;
        if (rec && record_run(p, n, colour, a)) return;
        if (a > 255)
            std::fill(p, p + n, colour & 0xFFFFFF);
        else
            th_blend_run(p, n, colour, static_cast<u32>(a));
    }
    void blend_colours(u32* p, int n, const u32* colours, int a)
    {
        if (a <= 0 || n <= 0) return;
        if (rec && record_colours(p, n, colours, a)) return;
        if (a > 255)
            std::copy(colours, colours + n, p);
        else
            th_blend_run_colours(p, n, colours, static_cast<u32>(a));
    }
    void add(u32* p, int n, int r, int g, int b)
    {
        if (n <= 0) return;
        if (rec && record_add(p, n, r, g, b)) return;
        th_add_run(p, n, r, g, b);
    }
    // One pixel with r, g and b added in float, truncated after the sum.
    void add_float(u32* p, float r, float g, float b)
    {
        if (rec && record_add_float(p, r, g, b)) return;
        u32 px = *p;
        *p = th_add_channel(px >> 16 & 255, r) << 16 | th_add_channel(px >> 8 & 255, g) << 8 | th_add_channel(px & 255, b);
    }

private:
    // Each records one operation; false when memory ran out, after the
    // recording so far went to the frame and the pen to drawing straight.
    bool record_blend(u32* p, u32 colour, int a);
    bool record_run(u32* p, int n, u32 colour, int a);
    bool record_colours(u32* p, int n, const u32* colours, int a);
    bool record_add(u32* p, int n, int r, int g, int b);
    bool record_add_float(u32* p, float r, float g, float b);
    bool give_up();
};

// Everything a shape's pixels depend on besides the frame's own pixels.
struct th_plan_key {
    int shape = 0;  // which primitive
    float v[7] = {};
    u32 c0 = 0, c1 = 0, flags = 0;
    th_rect clip{};
    int width = 0, height = 0;
    int unused = 0;  // no padding: keys are hashed and compared as bytes
    const u32* frame = nullptr;
};
static_assert(sizeof(th_plan_key) == 80, "a key without padding bytes");
// Starts a shape: true when its plan was found and played (nothing more to
// do). Otherwise pen says where its pixels go, and th_plan_end follows the
// drawing.
bool th_plan_begin(const th_plan_key& key, th_pen* pen);
void th_plan_end(th_pen* pen);
// Drops the plans the last frame did not use.
void th_plans_next_frame();
// Drops every plan (the frame's buffers are going).
void th_plans_clear();
// How many plans are kept (tests).
int th_plans_kept();
