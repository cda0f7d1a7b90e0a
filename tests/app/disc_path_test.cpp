// A disc image path pasted with the quotes and blanks around it.
#include <gtest/gtest.h>

#include "app/disc_path.h"

namespace {

TEST(DiscPath, QuotesAndBlanksAroundThePathGo)
{
    struct row { const char* in; const char* out; };
    const row rows[] = {
        {"C:\\Games\\Corvane (Europe).iso", "C:\\Games\\Corvane (Europe).iso"},
        {"\"C:\\Games\\Corvane (Europe).iso\"", "C:\\Games\\Corvane (Europe).iso"},  // Copy as path
        {"  \"D:\\a b.iso\" \r\n", "D:\\a b.iso"},
        {"\" D:\\a.iso \"", "D:\\a.iso"},
        {"\"D:\\a.iso", "\"D:\\a.iso"},      // one quote alone is part of what was typed
        {"D:\\\"odd\".iso", "D:\\\"odd\".iso"},  // quotes inside stay
        {"\"\"", ""},
        {"\"", "\""},
        {"   ", ""},
        {"", ""},
    };
    for (const row& r : rows) {
        char out[260];
        clean_disc_path(r.in, out, sizeof out);
        EXPECT_STREQ(out, r.out) << r.in;
    }
    char small[5];
    clean_disc_path("\"D:\\long.iso\"", small, sizeof small);
    EXPECT_STREQ(small, "D:\\l");
}

} // namespace
