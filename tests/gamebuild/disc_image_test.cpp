#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gamebuild/disc_image.h"

namespace {

const std::string NOT_ISO = "That file is not a disc image (.iso). Pick the Corvane ISO you made from your disc.";
const std::string WRONG = "This disc image isn't the European Corvane (KVRN-40719). Only that version is supported.";

// One directory record with the given identifier.
std::vector<unsigned char> record(const std::string& id, unsigned len_override = 0)
{
    // A record is 33 fixed bytes plus the identifier, padded to an even length: KVRN_407.19;1 has
    // 13 characters, so 46 bytes. len_override changes only the stored length byte, not the real
    // size.
    unsigned len = 33 + static_cast<unsigned>(id.size());
    len += len & 1;
    std::vector<unsigned char> r(len, 0);
    r[0] = static_cast<unsigned char>(len_override ? len_override : len);
    r[32] = static_cast<unsigned char>(id.size());
    memcpy(&r[33], id.data(), id.size());
    return r;
}

TEST(IsoRecords, FindsTheMainProgramInTheRootRecords)
{
    struct row { const char* name; std::vector<std::vector<unsigned char>> recs; bool found; };
    const row rows[] = {
        {"with version suffix", {record(std::string(1, '\0')), record("\x01"), record("KVRN_407.19;1")}, true},
        {"without suffix", {record("KVRN_407.19")}, true},
        {"shorter identifier", {record("KVRN_407.1")}, false},
        {"another game", {record("SLUS_123.45;1")}, false},
        {"record length runs past the end", {record("KVRN_407.19;1", 200)}, true},
    };
    for (const row& r : rows) {
        std::vector<unsigned char> buf;
        for (auto& rec : r.recs) buf.insert(buf.end(), rec.begin(), rec.end());
        EXPECT_EQ(iso_records_have(buf.data(), buf.size(), "KVRN_407.19"), r.found) << r.name;
    }
}

TEST(IsoRecords, NeverReadsPastTheBuffer)
{
    // The identifier would end past the buffer: skipped, not read. The buffer
    // is cut right after the record's length fields so ASan sees any overread.
    auto rec = record("KVRN_407.19;1");
    // The identifier ends at byte 33 + 13 = 46, so each shorter cut must fail. That includes 44
    // and 45 bytes, where the searched name is complete but the stated identifier is not.
    for (size_t n = 1; n < rec.size(); n++) {
        std::unique_ptr<unsigned char[]> exact(new unsigned char[n]);
        memcpy(exact.get(), rec.data(), n);
        EXPECT_FALSE(iso_records_have(exact.get(), n, "KVRN_407.19")) << n;
    }
}

TEST(IsoRecords, AZeroLengthMovesToTheNextSector)
{
    // Two sectors of 2048 bytes. The first record takes 48 bytes and is followed by zeros, so the
    // scan has to jump to 2048 to find the second. With only 2048 bytes given, there is nothing to
    // jump to.
    std::vector<unsigned char> buf(4096, 0);
    auto first = record("AAAA_001.BIN;1");
    memcpy(buf.data(), first.data(), first.size());
    auto main = record("KVRN_407.19;1");
    memcpy(buf.data() + 2048, main.data(), main.size());
    EXPECT_TRUE(iso_records_have(buf.data(), buf.size(), "KVRN_407.19"));
    EXPECT_FALSE(iso_records_have(buf.data(), 2048, "KVRN_407.19"));
}

std::string discs() { return getenv("CV_TEST_DISCS") ? getenv("CV_TEST_DISCS") : "."; }

std::string check(const std::string& path)
{
    // Folds the result into one string, so a test can compare success and the exact error text in
    // the same way.
    char err[512] = "";
    return disc_check_image(path.c_str(), err, sizeof err) == 0 ? "ok" : err;
}

TEST(DiscCheck, RealImagesMadeWithXorriso)
{
    EXPECT_EQ(check(discs() + "/corvane.iso"), "ok");
    EXPECT_EQ(check(discs() + "/many.iso"), "ok");  // the record lies past the first sector
    EXPECT_EQ(check(discs() + "/other.iso"), WRONG);
    EXPECT_EQ(check(discs() + "/subdir.iso"), WRONG);  // sub-folders are not searched
    EXPECT_EQ(check(discs() + "/missing.iso"),
              "Could not open the disc image. Check the file is there and not in use.");
}

// Writes bytes to a temporary file and checks it.
std::string check_bytes(const std::vector<unsigned char>& bytes)
{
    std::string path = discs() + "/malformed.bin";
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    std::string r = check(path);
    remove(path.c_str());
    return r;
}

// Builds an image with only a volume descriptor at byte 32768 (sector 16) and the root folder's
// position and length in it, low byte first. The size must reach past the descriptor fields
// written here.
std::vector<unsigned char> image_with_root(uint32_t extent, uint32_t length, size_t size)
{
    std::vector<unsigned char> img(size, 0);
    unsigned char* pvd = &img[32768];
    pvd[0] = 1;
    memcpy(pvd + 1, "CD001", 5);
    for (int i = 0; i < 4; i++) {
        pvd[158 + i] = static_cast<unsigned char>(extent >> (8 * i));
        pvd[166 + i] = static_cast<unsigned char>(length >> (8 * i));
    }
    return img;
}

TEST(DiscCheck, MalformedFiles)
{
    EXPECT_EQ(check_bytes(std::vector<unsigned char>(100, 'x')), NOT_ISO);             // too short
    EXPECT_EQ(check_bytes(std::vector<unsigned char>(32768 + 2047, 0)), NOT_ISO);      // descriptor cut short
    EXPECT_EQ(check_bytes(std::vector<unsigned char>(40960, 0)), NOT_ISO);             // no "CD001"
    // Sector 20 starts at 20 * 2048 = 40960, exactly the end of the file.
    EXPECT_EQ(check_bytes(image_with_root(20, 2048, 40960)), WRONG);                   // root beyond the file
    EXPECT_EQ(check_bytes(image_with_root(18, 0, 40960)), WRONG);                      // empty root
    EXPECT_EQ(check_bytes(image_with_root(0xFFFFFFFFu, 0xFFFFFFFFu, 40960)), WRONG);   // absurd, 64-bit offset

    auto img = image_with_root(18, 2048, 40960);
    auto rec = record("KVRN_407.19;1");
    // Sector 18 starts at byte 36864, which leaves room for the 2048 bytes of the root.
    memcpy(&img[18 * 2048], rec.data(), rec.size());
    EXPECT_EQ(check_bytes(img), "ok");
    img[18 * 2048] = 250;  // its length now runs past the root's bytes: still found, nothing overread
    EXPECT_EQ(check_bytes(img), "ok");
}

} // namespace

namespace {

// The longest path of the disc's files once extracted, in the names the
// extractor writes ("DATA\LEVEL1.BIN", without ";1").
TEST(DiscDeepest, RealImagesAndAFolderThatContainsItself)
{
    EXPECT_EQ(iso_deepest_path((discs() + "/corvane.iso").c_str()), strlen("DATA\\LEVEL1.BIN"));
    EXPECT_EQ(iso_deepest_path((discs() + "/subdir.iso").c_str()), strlen("GAME\\KVRN_407.19"));
    EXPECT_EQ(iso_deepest_path((discs() + "/many.iso").c_str()), strlen("AAAA_001.BIN"));
    EXPECT_EQ(iso_deepest_path((discs() + "/missing.iso").c_str()), 0u);

    // A folder record that points back at its own folder: the walk stops at
    // the standard's eight levels instead of running on.
    auto img = image_with_root(20, 2048, 22 * 2048);
    auto loop = record("LOOP");
    loop[25] = 2;  // a folder
    loop[2] = 20;  // at the root's own extent
    loop[10] = 0, loop[11] = 8;  // 2048 bytes
    auto file = record("F.BIN;1");
    memcpy(&img[20 * 2048], loop.data(), loop.size());
    memcpy(&img[20 * 2048 + loop.size()], file.data(), file.size());
    std::string path = discs() + "/loop.bin";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(img.data(), 1, img.size(), f);
    fclose(f);
    // F.BIN at the root and in seven nested LOOP folders: 7 * 5 + 5 units.
    EXPECT_EQ(iso_deepest_path(path.c_str()), 7 * strlen("LOOP\\") + strlen("F.BIN"));
    remove(path.c_str());
}

} // namespace
