/*
 * Runs tables of inputs through the arithmetic that places a download on a progress scale and
 * through the header checks that decide whether a partial download may be continued. The header
 * tests build on each other: one covers reading the range and total, one covers choosing the
 * validator, and the last combines both in a single yes or no. Each loop uses non-fatal
 * expectations and prints the row's inputs or name, so one bad row does not hide the others. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "core/download_progress.h"

TEST(DownloadProgress, PerMille)
{
    // The result is so_far * 1000 / total with the fraction dropped, so 1000 appears only once the
    // whole body has arrived. In the 256 MiB row the product is about 268 billion, which needs
    // 64-bit arithmetic.
    struct row { uint64_t so_far, total; int expect; };
    const row rows[] = {
        {0, 1000, 0}, {1, 1000, 1}, {999, 1000, 999}, {1000, 1000, 1000},
        {1001, 1000, 1000},                  // past the total: pinned at the end
        {1, 3, 333}, {2, 3, 666},            // truncated, not rounded
        {268435455, 268435456, 999},         // 256 MiB less one byte
        {5, 0xFFFFFFFFFFFFull, 0},
    };
    for (const row& r : rows) EXPECT_EQ(dl_permille(r.so_far, r.total), r.expect) << r.so_far << "/" << r.total;
}

TEST(DownloadProgress, PositionBetweenBounds)
{
    // The same fraction scaled onto from..to: 50 of 100 across 100..350 is 100 + 125 = 225. Both
    // ends are reached exactly, at zero bytes and at the full total.
    struct row { uint64_t so_far, total; int from, to, expect; };
    const row rows[] = {
        {0, 100, 100, 350, 100},
        {50, 100, 100, 350, 225},
        {99, 100, 100, 350, 347},           // 100 + trunc(0.99 * 250)
        {100, 100, 100, 350, 350},
        {150, 100, 100, 350, 350},          // hint smaller than the body: stays at the end
        {1, 3, 0, 1000, 333},
    };
    for (const row& r : rows)
        EXPECT_EQ(dl_position(r.so_far, r.total, r.from, r.to), r.expect) << r.so_far << "/" << r.total;
}

TEST(DownloadProgress, ContentRangeOfAResume)
{
    // The last byte is inclusive, so 100-199 fits a total of 200 exactly. A total of 0 stands for
    // "*", and the row starting at 4294967296 needs offsets wider than 32 bits.
    struct row { const char* text; bool ok; uint64_t first, total; };
    const row rows[] = {
        {"bytes 100-199/200", true, 100, 200},
        {"bytes 0-0/1", true, 0, 1},
        {"bytes 5-9/*", true, 5, 0},                                         // total unknown
        {"bytes 4294967296-8589934591/8589934592", true, 4294967296ull, 8589934592ull},
        {"bytes 100-199/150", false, 0, 0},                                  // past the total
        {"bytes 200-100/300", false, 0, 0},                                  // backwards
        {"bytes */200", false, 0, 0},                                        // the answer to an unsatisfiable range
        {"items 0-1/2", false, 0, 0},
        {"bytes 1-2/3 junk", false, 0, 0},
        {"bytes 99999999999999999999-1/2", false, 0, 0},                     // overflow
        {"", false, 0, 0},
    };
    for (const row& r : rows) {
        // No row expects 7, so a parser that returns true without writing both outputs fails here.
        uint64_t first = 7, total = 7;
        EXPECT_EQ(dl_content_range(r.text, &first, &total), r.ok) << r.text;
        // After a rejection the outputs are not checked, so a caller should not rely on them.
        if (r.ok) {
            EXPECT_EQ(first, r.first) << r.text;
            EXPECT_EQ(total, r.total) << r.text;
        }
    }
}

TEST(DownloadProgress, ValidatorForIfRange)
{
    // size is the capacity given to the function and counts the terminator: the quoted ten-digit
    // tag is 12 characters, so it fits in 13 but not in 12. It must not exceed the 64 bytes of
    // out.
    struct row { const char* etag; const char* modified; size_t size; const char* expect; };
    const row rows[] = {
        {"\"abc\"", "Mon, 01 Dec 2026 10:00:00 GMT", 64, "\"abc\""},
        {"W/\"abc\"", "Mon, 01 Dec 2026 10:00:00 GMT", 64, "Mon, 01 Dec 2026 10:00:00 GMT"},  // weak: never
        {"", "Mon, 01 Dec 2026 10:00:00 GMT", 64, "Mon, 01 Dec 2026 10:00:00 GMT"},
        {"W/\"abc\"", "", 64, ""},
        {"\"0123456789\"", "", 12, ""},  // does not fit whole: none, since a cut one never matches
        {"\"0123456789\"", "", 13, "\"0123456789\""},
    };
    for (const row& r : rows) {
        // Starts non-empty so that the rows expecting "" prove the function clears the buffer.
        char out[64] = "x";
        dl_validator(r.etag, r.modified, out, r.size);
        EXPECT_STREQ(out, r.expect) << r.etag << " / " << r.modified;
    }
}

// A 206 is a continuation only when it starts where the part ends, has the
// first answer's total and the same validator; else two versions would be spliced.
TEST(DownloadProgress, ResumeFitsOnlyTheSameFileAtThePartsEnd)
{
    const char* lm = "Mon, 01 Dec 2026 10:00:00 GMT";
    const char* lm2 = "Tue, 02 Dec 2026 10:00:00 GMT";
    // stored is the validator kept from the first answer; etag and modified come from the new one.
    // With a weak ETag the date is the validator, so W/"A" still fits a stored date. When the ETag
    // is missing, the date is compared with the stored "A" and the resume is refused.
    struct row { const char* name; const char* range; uint64_t have, first_total; const char* stored, *etag, *modified; bool fits; };
    const row rows[] = {
        {"the same file", "bytes 100-199/200", 100, 200, "\"A\"", "\"A\"", lm, true},
        {"by Last-Modified", "bytes 100-199/200", 100, 200, lm, "W/\"A\"", lm, true},
        {"Last-Modified, no ETag", "bytes 100-199/200", 100, 200, lm, "", lm, true},
        {"another ETag", "bytes 100-199/200", 100, 200, "\"A\"", "\"B\"", lm, false},
        {"ETag stored, none sent", "bytes 100-199/200", 100, 200, "\"A\"", "", lm, false},
        {"another date", "bytes 100-199/200", 100, 200, lm, "", lm2, false},
        {"starts before the part's end", "bytes 0-199/200", 100, 200, "\"A\"", "\"A\"", lm, false},
        {"starts after it", "bytes 150-199/200", 100, 200, "\"A\"", "\"A\"", lm, false},
        {"another total", "bytes 100-299/300", 100, 200, "\"A\"", "\"A\"", lm, false},
        {"total unknown", "bytes 100-199/*", 100, 200, "\"A\"", "\"A\"", lm, false},
        {"first total unknown", "bytes 100-199/200", 100, 0, "\"A\"", "\"A\"", lm, false},
        {"no validator kept", "bytes 100-199/200", 100, 200, "", "", "", false},
        {"no Content-Range", "", 100, 200, "\"A\"", "\"A\"", lm, false},
        {"garbled Content-Range", "bytes 100-/200", 100, 200, "\"A\"", "\"A\"", lm, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(dl_resume_fits(r.range, r.have, r.first_total, r.stored, r.etag, r.modified), r.fits) << r.name;
}
