/*
 * Scans a release listing as raw bytes and decides whether it offers something newer than the
 * given version. pick_release cuts the text into stretches, one per "tag_name", and within each
 * gathers the tag, the draft mark and the asset addresses; json_str reads the strings and rests on
 * the bounded search in find. The name tests then sort the addresses into archive, checksum list
 * and signature. The first complete release settles the answer, and nothing is kept between calls.
 */
#include "update/release_listing.h"

#include <cstdio>
#include <cstring>

#include "update/version_order.h"

namespace {

constexpr const char* ARCHIVE_PREFIX = "Corvane-Launcher";
constexpr const char* ARCHIVE_SUFFIX = ".zip";
constexpr const char* CHECKSUM_LIST = "SHA256SUMS.txt";
constexpr const char* CHECKSUM_SIGNATURE = "SHA256SUMS.txt.sig";
constexpr const char* SECURE_SCHEME = "https://";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads n bytes of both without looking for a NUL, so callers compare the lengths first.
bool same_ci(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The first place in [from, end) where the n bytes of what start, or null.
const char* find(const char* from, const char* end, const char* what, size_t n)
{
    if (n == 0 || from >= end || static_cast<size_t>(end - from) < n) return nullptr;
    for (const char* p = from; p + n <= end; p++) {
        // Only starts that leave room for all n bytes are searched: with 10 bytes left and n = 4
        // that is 7 places, so memcmp never reads past end.
        p = static_cast<const char*>(memchr(p, what[0], static_cast<size_t>(end - p) - n + 1));
        if (!p) return nullptr;
        if (memcmp(p, what, n) == 0) return p;
    }
    return nullptr;
}

bool blank_or_colon(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':'; }

// The key with its double quotes, for searching; false when it does not fit.
bool quoted(const char* key, char* buf, size_t size, size_t* len)
{
    // snprintf returns the length it needed, so a cut key is noticed; in an 80-byte buffer keys of
    // up to 77 characters fit.
    int n = snprintf(buf, size, "\"%s\"", key);
    if (n < 0 || static_cast<size_t>(n) >= size) return false;
    *len = static_cast<size_t>(n);
    return true;
}

const char* file_name_of(const char* url)
{
    const char* slash = strrchr(url, '/');
    return slash ? slash + 1 : url;
}

bool starts_with(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

} // namespace

const char* json_str(const char* text, const char* end, const char* key, char* out, size_t size)
{
    char q[80];
    size_t qn;
    if (!quoted(key, q, sizeof q, &qn)) return nullptr;
    for (const char* at = find(text, end, q, qn); at; at = find(at + qn, end, q, qn)) {
        const char* p = at + qn;
        while (p < end && blank_or_colon(*p)) p++;
        if (p >= end || *p != '"') continue;  // not a string value
        p++;
        size_t n = 0;
        while (p < end && *p != '"') {
            char c = *p++;
            if (c == '\\' && p < end) c = *p++;
            if (n + 1 < size) out[n++] = c;
        }
        if (size > 0) out[n] = 0;
        return p;
    }
    return nullptr;
}

bool is_launcher_archive(const char* name)
{
    size_t n = strlen(name), pre = strlen(ARCHIVE_PREFIX), suf = strlen(ARCHIVE_SUFFIX);
    if (n <= 4 || n < pre || n < suf) return false;
    if (!same_ci(name, ARCHIVE_PREFIX, pre) || !same_ci(name + n - suf, ARCHIVE_SUFFIX, suf)) return false;
    // The name becomes a file in the update folder: nothing in it may lead
    // elsewhere or be refused by the file system.
    for (const char* p = name; *p; p++)
        if (static_cast<unsigned char>(*p) < 32 || strchr("\\/:*?\"<>|", *p)) return false;
    return true;
}

bool is_checksum_list(const char* name)
{
    // Equal length is required so that the signature's name, which begins with the same 14
    // characters, is not taken for the list.
    size_t n = strlen(CHECKSUM_LIST);
    return strlen(name) == n && same_ci(name, CHECKSUM_LIST, n);
}

bool is_checksum_signature(const char* name)
{
    size_t n = strlen(CHECKSUM_SIGNATURE);
    return strlen(name) == n && same_ci(name, CHECKSUM_SIGNATURE, n);
}

release_result pick_release(const char* text, size_t len, const char* version, release_pick* pick)
{
    const char* end = text + len;
    static constexpr char TAG_KEY[] = "\"tag_name\"", DRAFT_KEY[] = "\"draft\"";
    constexpr size_t TAG_N = sizeof TAG_KEY - 1, DRAFT_N = sizeof DRAFT_KEY - 1;
    // The text just past "draft" with its quotes and one more character,
    // normally the colon: " true" or "true" there makes a draft.
    constexpr size_t DRAFT_VALUE_AT = 8;

    for (const char* start = find(text, end, TAG_KEY, TAG_N); start;) {
        const char* next = find(start + TAG_N, end, TAG_KEY, TAG_N);
        // Bounds the tag and asset searches, so a release that lacks a value cannot borrow the
        // next one's.
        const char* stretch_end = next ? next : end;

        char tag[64] = "";
        json_str(start, stretch_end, "tag_name", tag, sizeof tag);

        bool draft = false;
        const char* d = find(start, end, DRAFT_KEY, DRAFT_N);
        // The search ran to the end of the whole text, so a mark beyond this stretch belongs to a
        // later release and is ignored; the length test keeps v inside the text.
        if (d && d < stretch_end && static_cast<size_t>(end - d) > DRAFT_VALUE_AT) {
            const char* v = d + DRAFT_VALUE_AT;
            size_t left = static_cast<size_t>(end - v);
            draft = (left >= 5 && memcmp(v, " true", 5) == 0) || (left >= 4 && memcmp(v, "true", 4) == 0);
        }

        // Emptied for each release, so an archive is never paired with another release's checksum
        // list.
        char zip[600] = "", sums[600] = "", sig[600] = "", url[600];
        // Each call resumes at the closing quote of the last value; an unfinished value returns
        // stretch_end, where the next call finds nothing and the loop ends.
        for (const char* p = start; (p = json_str(p, stretch_end, "browser_download_url", url, sizeof url));) {
            // Code comes only over TLS: an asset at any other address is not taken.
            if (!starts_with(url, SECURE_SCHEME)) continue;
            const char* name = file_name_of(url);
            if (is_launcher_archive(name)) snprintf(zip, sizeof zip, "%s", url);
            else if (is_checksum_list(name)) snprintf(sums, sizeof sums, "%s", url);
            else if (is_checksum_signature(name)) snprintf(sig, sizeof sig, "%s", url);
        }

        if (!draft && tag[0] && zip[0] && sums[0]) {
            if (!tag_newer(tag, version)) return RELEASE_LATEST;
            snprintf(pick->tag, sizeof pick->tag, "%s", tag);
            snprintf(pick->zip_url, sizeof pick->zip_url, "%s", zip);
            snprintf(pick->sums_url, sizeof pick->sums_url, "%s", sums);
            snprintf(pick->sig_url, sizeof pick->sig_url, "%s", sig);
            snprintf(pick->zip_name, sizeof pick->zip_name, "%s", file_name_of(zip));
            return RELEASE_NEWER;
        }
        // Null after the last tag, which ends the walk.
        start = next;
    }
    return RELEASE_NONE;
}
