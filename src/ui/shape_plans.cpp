// Shape plans and the pixel runs that shapes and plans share.
#include "ui/shape_plans.h"

#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------- runs

// Four pixels at a time where SSE2 is there. A channel of
// dst * (256 - a) + src * a is at most 255 * 256, so 16-bit lanes hold it
// exactly: the runs give th_blend's pixels, top byte 0 included.
#if defined(__SSE2__)
namespace {
// Pixels 0-1 and 2-3 of d widened to 16-bit lanes, times their keep, plus
// their weighted source, shifted back; the top byte cleared.
inline __m128i blend4(__m128i d, __m128i src_lo, __m128i src_hi, __m128i keep_lo, __m128i keep_hi)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), keep_lo), src_lo), 8);
    __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), keep_hi), src_hi), 8);
    return _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
}
} // namespace
#endif

void th_blend_run(u32* p, int n, u32 colour, u32 a)
{
    u32 src_rb = (colour & 0xFF00FF) * a, src_g = (colour & 0x00FF00) * a, keep = 256 - a;
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i src = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour & 0xFFFFFF)), zero),
                                  _mm_set1_epi16(static_cast<short>(a)));
    __m128i k = _mm_set1_epi16(static_cast<short>(keep));
    for (; i + 4 <= n; i += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(at, blend4(_mm_loadu_si128(at), src, src, k, k));
    }
#endif
    for (; i < n; i++) p[i] = th_blend_lanes(p[i], src_rb, src_g, keep);
}

void th_blend_run_colours(u32* p, int n, const u32* colours, u32 a)
{
    u32 keep = 256 - a;
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), weight = _mm_set1_epi16(static_cast<short>(a));
    __m128i k = _mm_set1_epi16(static_cast<short>(keep));
    for (; i + 4 <= n; i += 4) {
        __m128i c = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + i)), _mm_set1_epi32(0x00FFFFFF));
        __m128i src_lo = _mm_mullo_epi16(_mm_unpacklo_epi8(c, zero), weight);
        __m128i src_hi = _mm_mullo_epi16(_mm_unpackhi_epi8(c, zero), weight);
        __m128i* at = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(at, blend4(_mm_loadu_si128(at), src_lo, src_hi, k, k));
    }
#endif
    for (; i < n; i++) p[i] = th_blend_lanes(p[i], (colours[i] & 0xFF00FF) * a, (colours[i] & 0x00FF00) * a, keep);
}

void th_blend_run_weights(u32* p, int n, u32 colour, const unsigned short* weights)
{
    u32 c_rb = colour & 0xFF00FF, c_g = colour & 0x00FF00;
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), whole = _mm_set1_epi16(256);
    __m128i c = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour & 0xFFFFFF)), zero);
    for (; i + 4 <= n; i += 4) {
        __m128i k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + i));
        k = _mm_unpacklo_epi16(k, k);  // each pixel's weight over its four lanes
        __m128i k_lo = _mm_unpacklo_epi32(k, k), k_hi = _mm_unpackhi_epi32(k, k);
        __m128i* at = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(at, blend4(_mm_loadu_si128(at), _mm_mullo_epi16(c, k_lo), _mm_mullo_epi16(c, k_hi),
                                    _mm_sub_epi16(whole, k_lo), _mm_sub_epi16(whole, k_hi)));
    }
#endif
    for (; i < n; i++) {
        u32 k = weights[i];
        p[i] = th_blend_lanes(p[i], c_rb * k, c_g * k, 256 - k);
    }
}

namespace {

inline u32 add_pixel(u32 px, u32 add)
{
    u32 r = std::min((px >> 16 & 255) + (add >> 16 & 255), 255u), g = std::min((px >> 8 & 255) + (add >> 8 & 255), 255u),
        b = std::min((px & 255) + (add & 255), 255u);
    return r << 16 | g << 8 | b;
}

// n pixels, each with its own packed addition (0x00RRGGBB).
void add_each(u32* p, int n, const u32* adds)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= n; i += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(p + i);
        __m128i add = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adds + i));
        _mm_storeu_si128(at, _mm_and_si128(_mm_adds_epu8(_mm_loadu_si128(at), add), mask));
    }
#endif
    for (; i < n; i++) p[i] = add_pixel(p[i], adds[i]);
}

// A pixel of a blend_each run as two words: the colour's blue and green
// times the weight k, then its red times k and keep = 256 - k, 16 bits each
// (the order of a pixel's channels when widened to 16-bit lanes).
inline void pack_blend(u32 colour, u32 k, u32* words)
{
    words[0] = (colour & 255) * k | (colour >> 8 & 255) * k << 16;
    words[1] = (colour >> 16 & 255) * k | (256 - k) << 16;
}

// n pixels, each blended with its own packed colour and weight.
void blend_each(u32* p, int n, const u32* words)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        __m128i src_lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 2 * i));
        __m128i src_hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 2 * i + 4));
        // Each pixel's keep over its four lanes; the fourth lane's sum is
        // thrown away with the top byte.
        __m128i keep_lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src_lo, 0xFF), 0xFF);
        __m128i keep_hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src_hi, 0xFF), 0xFF);
        __m128i* at = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(at, blend4(_mm_loadu_si128(at), src_lo, src_hi, keep_lo, keep_hi));
    }
#endif
    for (; i < n; i++) {
        const u32* w = words + 2 * i;
        u32 src_rb = (w[1] & 0xFFFF) << 16 | (w[0] & 0xFFFF), src_g = (w[0] >> 16) << 8;
        p[i] = th_blend_lanes(p[i], src_rb, src_g, w[1] >> 16);
    }
}

} // namespace

void th_add_run(u32* p, int n, int r, int g, int b)
{
    u32 add = static_cast<u32>(r << 16 | g << 8 | b);
    int i = 0;
#if defined(__SSE2__)
    __m128i all = _mm_set1_epi32(static_cast<int>(add)), mask = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= n; i += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(at, _mm_and_si128(_mm_adds_epu8(_mm_loadu_si128(at), all), mask));
    }
#endif
    for (; i < n; i++) p[i] = add_pixel(p[i], add);
}

// ---------------------------------------------------------------- plans

namespace {

enum op_kind : unsigned char {
    BLEND,          // n pixels, one colour at weight a
    BLEND_COLOURS,  // n pixels at weight a, colours in the pool
    BLEND_EACH,     // n pixels, each with its weighted colour and keep in the pool (see blend_each)
    ADD,            // n pixels, one packed addition
    ADD_EACH,       // n pixels, each with its packed addition in the pool
    ADD_FLOAT,      // one pixel, three float additions in the pool
};

struct plan_op {
    int at = 0, n = 0;  // first pixel (index into the frame) and count
    op_kind kind = BLEND;
    int a = 0;
    u32 colour = 0;
    std::size_t pool = 0;  // where the op's words start
};

} // namespace

struct th_plan {
    th_plan_key key;
    std::vector<plan_op> ops;
    std::vector<u32> pool;
    unsigned long long used = 0;  // the frame that last drew it
    std::size_t bytes() const { return ops.capacity() * sizeof(plan_op) + pool.capacity() * sizeof(u32); }
};

namespace {

constexpr std::size_t MAX_PLANS = 1024;
constexpr std::size_t MAX_BYTES = std::size_t{32} << 20;

std::unordered_map<unsigned long long, std::unique_ptr<th_plan>> plans;
std::unordered_set<unsigned long long> missed_now, missed_before;  // shapes drawn without a plan
std::unique_ptr<th_plan> recording;
std::size_t bytes_kept;
unsigned long long frame_no = 1;

unsigned long long hash_of(const th_plan_key& k)
{
    static_assert(sizeof k % 8 == 0, "the key is hashed a word at a time");
    unsigned long long words[sizeof k / 8];
    std::memcpy(words, &k, sizeof k);
    unsigned long long h = 14695981039346656037ull;
    for (unsigned long long word : words) h = (h ^ word) * 1099511628211ull ^ h >> 29;
    return h;
}

bool same(const th_plan_key& a, const th_plan_key& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void play(const th_plan& p)
{
    th_pen direct;  // the recorded operations, done as a pen without a plan does them
    for (const plan_op& o : p.ops) {
        u32* at = fr + o.at;
        const u32* words = p.pool.data() + o.pool;
        switch (o.kind) {
        case BLEND: direct.blend_run(at, o.n, o.colour, o.a); break;
        case BLEND_COLOURS: direct.blend_colours(at, o.n, words, o.a); break;
        case BLEND_EACH: blend_each(at, o.n, words); break;
        case ADD: direct.add(at, o.n, o.colour >> 16 & 255, o.colour >> 8 & 255, o.colour & 255); break;
        case ADD_EACH: add_each(at, o.n, words); break;
        case ADD_FLOAT: {
            float v[3];
            std::memcpy(v, words, sizeof v);
            direct.add_float(at, v[0], v[1], v[2]);
            break;
        }
        }
    }
}

int index_of(const u32* p) { return static_cast<int>(p - fr); }

// A single pixel of this kind at p, its words at pool index at: the last op
// grows by it when it is of that kind and ends just before p.
void extend_or_add(th_plan& rec, const u32* p, op_kind kind, std::size_t at)
{
    int index = index_of(p);
    if (!rec.ops.empty()) {
        plan_op& last = rec.ops.back();
        if (last.kind == kind && last.at + last.n == index) {
            last.n++;
            return;
        }
    }
    plan_op o;
    o.at = index, o.n = 1, o.kind = kind, o.pool = at;
    rec.ops.push_back(o);
}

} // namespace

// The pool's words go in before the op that uses them, so that an op never
// points past the pool when memory runs out between the two.
bool th_pen::record_blend(u32* p, u32 colour, int a)
{
    if (a <= 0) return true;
    // A copy is the blend that keeps nothing of the pixel.
    u32 k = a > 255 ? 256 : static_cast<u32>(a);
    u32 words[2];
    pack_blend(colour, k, words);
    try {
        std::size_t at = rec->pool.size();
        rec->pool.insert(rec->pool.end(), words, words + 2);
        extend_or_add(*rec, p, BLEND_EACH, at);
    } catch (const std::bad_alloc&) {
        return give_up();
    }
    return true;
}

bool th_pen::record_run(u32* p, int n, u32 colour, int a)
{
    plan_op o;
    o.at = index_of(p), o.n = n, o.kind = BLEND, o.a = a, o.colour = colour;
    try {
        rec->ops.push_back(o);
    } catch (const std::bad_alloc&) {
        return give_up();
    }
    return true;
}

bool th_pen::record_colours(u32* p, int n, const u32* colours, int a)
{
    plan_op o;
    o.at = index_of(p), o.n = n, o.kind = BLEND_COLOURS, o.a = a, o.pool = rec->pool.size();
    try {
        rec->pool.insert(rec->pool.end(), colours, colours + n);
        rec->ops.push_back(o);
    } catch (const std::bad_alloc&) {
        return give_up();
    }
    return true;
}

bool th_pen::record_add(u32* p, int n, int r, int g, int b)
{
    u32 add = static_cast<u32>(r << 16 | g << 8 | b);
    try {
        if (n == 1) {
            std::size_t at = rec->pool.size();
            rec->pool.push_back(add);
            extend_or_add(*rec, p, ADD_EACH, at);
        } else {
            plan_op o;
            o.at = index_of(p), o.n = n, o.kind = ADD, o.colour = add;
            rec->ops.push_back(o);
        }
    } catch (const std::bad_alloc&) {
        return give_up();
    }
    return true;
}

bool th_pen::record_add_float(u32* p, float r, float g, float b)
{
    int nr, ng, nb;
    if (th_whole_add(r, &nr) && th_whole_add(g, &ng) && th_whole_add(b, &nb)) return record_add(p, 1, nr, ng, nb);
    plan_op o;
    o.at = index_of(p), o.n = 1, o.kind = ADD_FLOAT, o.pool = rec->pool.size();
    float v[3] = {r, g, b};
    u32 words[3];
    std::memcpy(words, v, sizeof v);
    try {
        rec->pool.insert(rec->pool.end(), words, words + 3);
        rec->ops.push_back(o);
    } catch (const std::bad_alloc&) {
        return give_up();
    }
    return true;
}

bool th_pen::give_up()
{
    // What was recorded goes to the frame now; the rest is drawn straight.
    if (recording && rec == recording.get()) play(*recording);
    recording.reset();
    rec = nullptr;
    return false;
}

bool th_plan_begin(const th_plan_key& key, th_pen* pen)
{
    pen->rec = nullptr;
    unsigned long long h = hash_of(key);
    auto found = plans.find(h);
    if (found != plans.end()) {
        if (same(found->second->key, key)) {
            found->second->used = frame_no;
            play(*found->second);
            return true;
        }
        bytes_kept -= found->second->bytes();
        plans.erase(found);  // another shape with the same hash: the newer one wins
    }
    try {
        if (missed_now.count(h) || missed_before.count(h)) {
            recording = std::make_unique<th_plan>();
            recording->key = key;
            pen->rec = recording.get();
        } else {
            missed_now.insert(h);
        }
    } catch (const std::bad_alloc&) {
        recording.reset();
        pen->rec = nullptr;  // drawn straight into the frame
    }
    return false;
}

void th_plan_end(th_pen* pen)
{
    if (!pen->rec || pen->rec != recording.get()) return;
    pen->rec = nullptr;
    std::unique_ptr<th_plan> done = std::move(recording);
    play(*done);
    done->used = frame_no;
    if (plans.size() >= MAX_PLANS || bytes_kept + done->bytes() > MAX_BYTES) th_plans_clear();
    try {
        std::size_t bytes = done->bytes();
        unsigned long long h = hash_of(done->key);
        plans.emplace(h, std::move(done));
        bytes_kept += bytes;
    } catch (const std::bad_alloc&) {
        // Not kept: drawn again next time.
    }
}

void th_plans_next_frame()
{
    for (auto i = plans.begin(); i != plans.end();) {
        if (i->second->used < frame_no) {
            bytes_kept -= i->second->bytes();
            i = plans.erase(i);
        } else {
            ++i;
        }
    }
    frame_no++;
    missed_before.swap(missed_now);
    missed_now.clear();
}

void th_plans_clear()
{
    plans.clear();
    missed_now.clear();
    missed_before.clear();
    bytes_kept = 0;
}

int th_plans_kept() { return static_cast<int>(plans.size()); }
