/*
 * Checks the order in which source files are listed and the removal of carriage returns, both of
 * which the build ID depends on.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gamebuild/file_order.h"

static std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::vector<rel_path> list(names.size());
    for (size_t i = 0; i < names.size(); i++) snprintf(list[i], sizeof(rel_path), "%s", names[i].c_str());
    qsort(list.data(), list.size(), sizeof(rel_path), cmp_rel);
    std::vector<std::string> out;
    for (auto& e : list) out.emplace_back(e);
    return out;
}

TEST(CmpRel, SortsCaseInsensitivelyByByte)
{
    using v = std::vector<std::string>;
    EXPECT_EQ(sorted({"B.c", "a.c", "_z.c"}), (v{"_z.c", "a.c", "B.c"}));
    // Letters compare in lower case, so the backslash (0x5C) comes before the underscore (0x5F)
    // and that before a (0x61). Files in gs therefore precede gs_util.c.
    EXPECT_EQ(sorted({"gs_util.c", "gs\\x.c", "gsa.c"}), (v{"gs\\x.c", "gs_util.c", "gsa.c"}));
    EXPECT_EQ(sorted({"b.c", "A.h"}), (v{"A.h", "b.c"}));
    EXPECT_EQ(sorted({"ab.c", "a.c", "a"}), (v{"a", "a.c", "ab.c"}));  // a prefix sorts first
}

TEST(CmpRel, EqualIgnoringCaseOnly)
{
    EXPECT_EQ(cmp_rel("Gs\\Draw.C", "gs\\draw.c"), 0);
    EXPECT_LT(cmp_rel("\\", "_"), 0);
    EXPECT_LT(cmp_rel("_", "A"), 0);
    EXPECT_GT(cmp_rel("\xe9", "z"), 0);  // bytes above 127 compare unsigned
}

TEST(StripCr, RemovesEveryCarriageReturn)
{
    char buf[] = "x\r\ny\r\r\n\rz";
    // Works in place and returns the new length. The bytes after it are left over, so the result
    // is read by length and not up to the terminator.
    size_t n = strip_cr(buf, strlen(buf));
    EXPECT_EQ(std::string(buf, n), "x\ny\nz");
    char none[] = "plain\n";
    EXPECT_EQ(strip_cr(none, 6), 6u);
}
