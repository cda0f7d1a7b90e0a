#include "update/release_binding.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr const char* ARCHIVE_PREFIX = "Corvane-Launcher-";
constexpr const char* const ARCHIVE_ENDINGS[] = {".zip", "-win64.zip"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text begins with what (without regard to case); moves text past it.
bool take(const char*& text, const char* what)
{
    const char* t = text;
    for (; *what; what++, t++)
        if (!*t || lower(*t) != lower(*what)) return false;
    text = t;
    return true;
}

bool equal_ci(const char* a, const char* b)
{
    return take(a, b) && *a == 0;
}

// One block of a version resource: its key, its value and its children, all
// inside the block's own length.
struct block {
    const unsigned char* at;
    size_t len;          // the whole block, within its parent
    size_t value_at;     // offset of the value
    size_t value_bytes;  // bytes of the value (clipped to the block)
    bool text;           // the value is UTF-16 text
    size_t children_at;  // offset of the first child
};

uint16_t word_at(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
size_t align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// The block at data[0..room): false when its header or key does not fit.
bool read_block(const unsigned char* data, size_t room, block* b)
{
    if (room < 6) return false;
    size_t len = word_at(data);
    if (len < 6 || len > room) return false;
    size_t key_end = 6;
    for (;; key_end += 2) {
        if (key_end + 2 > len) return false;
        if (word_at(data + key_end) == 0) break;
    }
    b->at = data;
    b->len = len;
    b->text = word_at(data + 4) == 1;
    b->value_at = align4(key_end + 2);
    size_t value = word_at(data + 2) * (b->text ? 2u : 1u);
    if (b->value_at > len) b->value_at = len;
    b->value_bytes = value < len - b->value_at ? value : len - b->value_at;
    b->children_at = align4(b->value_at + value);
    if (b->children_at > len) b->children_at = len;
    return true;
}

// Whether the block's key is the ASCII text key.
bool key_is(const block& b, const char* key)
{
    size_t i = 6;
    for (; *key; key++, i += 2)
        if (i + 2 > b.len || word_at(b.at + i) != static_cast<unsigned char>(*key)) return false;
    return i + 2 <= b.len && word_at(b.at + i) == 0;
}

// Calls each(child) for the children of b in order, until it returns true.
template <typename Each>
bool each_child(const block& b, Each each)
{
    for (size_t at = b.children_at; at < b.len; ) {
        block c;
        if (!read_block(b.at + at, b.len - at, &c)) return false;
        if (each(c)) return true;
        at = align4(at + c.len);
    }
    return false;
}

} // namespace

const char* tag_version(const char* tag)
{
    return (*tag == 'v' || *tag == 'V') ? tag + 1 : tag;
}

bool archive_named_for(const char* name, const char* tag)
{
    const char* version = tag_version(tag);
    if (!*version) return false;
    const char* rest = name;
    if (!take(rest, ARCHIVE_PREFIX) || !take(rest, version)) return false;
    for (const char* ending : ARCHIVE_ENDINGS)
        if (equal_ci(rest, ending)) return true;
    return false;
}

int version_resource_product(const unsigned char* data, size_t len, char* out, size_t size)
{
    if (size == 0) return 0;
    out[0] = 0;
    block root;
    if (!data || !read_block(data, len, &root) || !key_is(root, "VS_VERSION_INFO")) return 0;
    int found = 0;
    each_child(root, [&](const block& info) {
        if (!key_is(info, "StringFileInfo")) return false;
        // The string tables in order (ours has one, for one language).
        return each_child(info, [&](const block& table) {
            return each_child(table, [&](const block& s) {
                if (!key_is(s, "ProductVersion") || !s.text) return false;
                size_t n = 0;
                for (size_t i = 0; i + 2 <= s.value_bytes; i += 2) {
                    uint16_t c = word_at(s.at + s.value_at + i);
                    if (c == 0) break;
                    if (c < 0x20 || c > 0x7e) {  // not a version: nothing taken
                        out[0] = 0;
                        return true;
                    }
                    if (n + 1 < size) out[n++] = static_cast<char>(c);
                }
                out[n] = 0;
                found = n > 0;
                return true;
            });
        });
    });
    return found;
}
