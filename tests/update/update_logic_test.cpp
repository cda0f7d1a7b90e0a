// The self-update's portable rules: the version order, the JSON scan, the
// asset names, the choice of release from a listing, the checksum list and
// the DER form of its signature, and what binds a signed release to its tag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "update/check_hold.h"
#include "update/checksum_list.h"
#include "update/release_binding.h"
#include "update/release_listing.h"
#include "update/signature_der.h"
#include "update/version_order.h"

namespace {

// Each row asks whether the tag is strictly newer than the version, so equal and older both give
// false. One direction passing says nothing of the other, which is why rc9 and rc10 stand in the
// table both ways round.
TEST(VersionOrder, TagsAgainstVersions)
{
    struct row { const char* tag; const char* version; bool newer; };
    // Letter case counts in suffixes: "1.0.0-beta" is newer than "1.0.0-Beta" because upper-case
    // letters sort before lower-case ones. "v0.0.18-Alpha" is therefore refused as older than
    // "0.0.18-alpha", not as equal to it. The "\xff" row holds only if bytes compare as unsigned;
    // as a signed char it would sort below "a".
    const row rows[] = {
        // Against this launcher's own version.
        {"v0.0.19", "0.0.18-alpha", true},
        {"0.1.0", "0.0.18-alpha", true},
        {"0.0.18", "0.0.18-alpha", true},
        {"0.0.18-beta", "0.0.18-alpha", true},
        {"0.0.18-alpha2", "0.0.18-alpha", true},
        {"0.0.18-alpha", "0.0.18-alpha", false},
        {"v0.0.18-Alpha", "0.0.18-alpha", false},
        {"0.0.17", "0.0.18-alpha", false},
        // Numbers by value, not by text.
        {"0.0.100", "0.0.99", true},
        {"0.10.0", "0.9.9", true},
        {"1.0.0", "0.99.99", true},
        {"V1.0.0", "1.0.0", false},
        // Equal, and a release beats its own pre-releases but not the reverse.
        {"1.2.3", "1.2.3", false},
        {"1.2.3-rc1", "1.2.3", false},
        // Suffixes piece by piece: numbers inside them by value.
        {"1.0.0-rc10", "1.0.0-rc9", true},
        {"1.0.0-rc9", "1.0.0-rc10", false},
        {"1.0.0-alpha.2", "1.0.0-alpha.10", false},
        {"1.0.0-beta", "1.0.0-Beta", true},
        {"1.0.0-b", "1.0.0-a9", true},
        // Only the tag may carry a "v"; missing parts read as 0.
        {"v1", "0.9.9", true},
        {"1", "1.0.0", false},
        {"1.0", "1.0.0-x", true},
        {"", "0.0.1", false},
        {"v", "0.0.0-a", true},
        {"garbage", "0.0.0-a", true},
        {"0.0.18-\xff", "0.0.18-a", true},
    };
    // Streaming the tag and version names the failing row, since a bare true/false mismatch would
    // not. For "v" against "0.0.0-a" all three numbers read as 0 on both sides, and having no
    // suffix then makes the tag the newer one.
    for (const row& r : rows) EXPECT_EQ(tag_newer(r.tag, r.version), r.newer) << r.tag << " vs " << r.version;
}

// Runs json_str over the whole text and turns its answer into one comparable string. "(none)"
// stands for a null return, which keeps a key that was not found apart from a value that is found
// but empty. The size is passed on separately from the real buffer, so a row can ask for a cut at
// 4 bytes without a smaller array.
std::string scan(const std::string& text, const char* key, size_t size, const char** at = nullptr)
{
    char out[256];
    // With this fill a value that json_str left unterminated shows up as trailing '#' characters,
    // and the zero in the last byte keeps the std::string made from it inside the array.
    memset(out, '#', sizeof out);
    out[sizeof out - 1] = 0;
    const char* p = json_str(text.data(), text.data() + text.size(), key, out, size);
    if (at) *at = p;
    return p ? std::string(out) : std::string("(none)");
}

TEST(JsonScan, ValuesAsTheScannerReadsThem)
{
    struct row { std::string text; const char* key; size_t size; std::string want; };
    // An escape yields the character after the backslash and nothing more: the escaped quote,
    // backslash and slash come out as themselves, but \n becomes the letter n and not a line
    // break.
    const row rows[] = {
        {R"({"tag_name":"v1"})", "tag_name", 64, "v1"},
        {"{\"tag_name\" \t\r\n: :\"spaced\"}", "tag_name", 64, "spaced"},
        {R"({"tag_name":"a\"b\\c\/d\n"})", "tag_name", 64, "a\"b\\c/dn"},
        // Not a string: searched on; an unquoted key is not the key.
        {R"({"tag_name":null,"x":{"tag_name":"second"}})", "tag_name", 64, "second"},
        {R"({tag_name:"bare"})", "tag_name", 64, "(none)"},
        {R"({"tag_names":"other"})", "tag_name", 64, "(none)"},
        {R"({"tag_name":5})", "tag_name", 64, "(none)"},
        // Cut at size - 1, scanned on to the closing quote.
        {R"({"tag_name":"abcdefgh","n":"x"})", "tag_name", 4, "abc"},
        {R"({"tag_name":"ab)", "tag_name", 64, "ab"},        // runs to the end of the stretch
        {"{\"tag_name\":\"ab\\", "tag_name", 64, "ab\\"},      // a backslash at the very end
        {R"({"tag_name":")", "tag_name", 64, ""},
        {R"({"tag_name":)", "tag_name", 64, "(none)"},
        {R"({"tag_name")", "tag_name", 64, "(none)"},
        {"", "tag_name", 64, "(none)"},
    };
    // The size of 4 leaves room for three characters and the zero, so "abcdefgh" comes back as
    // "abc" while the call still counts as a find.
    for (const row& r : rows) EXPECT_EQ(scan(r.text, r.key, r.size), r.want) << r.text;
}

// Successive values of one key are read by handing the returned pointer back as the next start.
// That works because it points at the closing quote, which lies behind the value just read and
// before the next key.
TEST(JsonScan, ReturnsTheClosingQuoteAndStopsAtTheStretch)
{
    std::string text = R"({"u":"one","u":"two"} {"u":"three"})";
    const char* end = text.data() + text.find(' ');  // the stretch ends before "three"
    char out[16];
    const char* p = json_str(text.data(), end, "u", out, sizeof out);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, '"');
    EXPECT_STREQ(out, "one");
    // The search resumes on the quote that closes "one", and that leftover quote must not be
    // mistaken for the start of a key.
    p = json_str(p, end, "u", out, sizeof out);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(out, "two");
    // A known text goes in first, to show that a search that finds nothing leaves the caller's
    // buffer as it was.
    strcpy(out, "kept");
    EXPECT_EQ(json_str(p, end, "u", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "kept");
    // A value cut by the stretch's end.
    std::string cut = R"({"u":"abc)";
    // A value with no closing quote still counts as found, and the result is then the end pointer
    // itself. A caller has to compare the result with the end before reading through it.
    EXPECT_EQ(json_str(cut.data(), cut.data() + cut.size(), "u", out, sizeof out), cut.data() + cut.size());
    EXPECT_STREQ(out, "abc");
}

// Both predicates run on each name, so a name accepted by the wrong one fails too. The match is on
// the whole name without regard to case: a prefix before it or an extension after it is refused,
// and so are a backslash, a colon and a control character, which could turn a file name into a
// path or a stream.
TEST(AssetNames, ArchiveAndChecksumList)
{
    struct row { const char* name; bool archive; bool sums; };
    const row rows[] = {
        {"Corvane-Launcher.zip", true, false},
        {"Corvane-Launcher-0.0.19-win64.zip", true, false},
        {"corvane-launcher-win64.ZIP", true, false},
        {"CORVANE-LAUNCHER.Zip", true, false},
        {"Corvane-Launcher.zip.sig", false, false},
        {"Corvane-Launcher", false, false},
        {"Corvane-Launche.zip", false, false},
        {"My-Corvane-Launcher.zip", false, false},
        {"Corvane-Launcher\\..\\..\\evil.zip", false, false},
        {"Corvane-Launcher:stream.zip", false, false},
        {"Corvane-Launcher\t.zip", false, false},
        {"SHA256SUMS.txt", false, true},
        {"sha256sums.TXT", false, true},
        {"SHA256SUMS.txt.asc", false, false},
        {"SHA256SUMS", false, false},
        {"", false, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(is_launcher_archive(r.name), r.archive) << r.name;
        EXPECT_EQ(is_checksum_list(r.name), r.sums) << r.name;
    }
    // The signature's name has its own predicate, and the checksum list's plain name must not pass
    // it, or the list could be taken for its own signature.
    for (const char* sig : {"SHA256SUMS.txt.sig", "sha256sums.TXT.SIG"}) EXPECT_TRUE(is_checksum_signature(sig)) << sig;
    for (const char* other : {"SHA256SUMS.txt", "SHA256SUMS.txt.sig.asc", "x-SHA256SUMS.txt.sig", ""})
        EXPECT_FALSE(is_checksum_signature(other)) << other;
}

// One release as the REST API lists it (only the keys that matter, in its order).
std::string release(const std::string& tag, const std::string& draft, const std::vector<std::string>& assets)
{
    // The tag goes in unescaped, so a row that wants a quote in it writes the JSON escape itself.
    // The draft text is a raw piece of JSON with its trailing comma, which lets rows vary the
    // blanks around the colon.
    std::string s = "{\"url\":\"https://api.example/r\",\"tag_name\":\"" + tag + "\"," + draft + "\"assets\":[";
    // Every asset is named "x", so a release can be picked only by the last part of its download
    // address. An empty list gives a valid empty array.
    for (size_t i = 0; i < assets.size(); i++)
        s += std::string(i ? "," : "") + "{\"name\":\"x\",\"browser_download_url\":\"" + assets[i] + "\"}";
    return s + "]}";
}

const std::string ZIP = "https://dl.example/v/Corvane-Launcher-win64.zip";
const std::string SUMS = "https://dl.example/v/SHA256SUMS.txt";
// The trailing comma belongs to the text, because release() puts "assets" directly behind it.
const std::string NOT_DRAFT = "\"draft\":false,";

// One listing and what pick_release should make of it. In a RELEASE_NEWER row a null tag does not
// mean "no tag": it marks the row with the 100-character tag, whose result is compared with the
// cut text instead.
struct pick_row {
    const char* what;
    std::string listing;
    release_result result;
    const char* tag;       // for RELEASE_NEWER
    std::string zip;       // for RELEASE_NEWER
};

// A release is usable when it is no draft, has a tag, and lists both an archive and a checksum
// list over https. The first usable one settles the answer: RELEASE_NEWER if its tag beats
// 0.0.18-alpha, otherwise RELEASE_LATEST, even with a newer one behind it. RELEASE_NONE means that
// no release was usable at all.
TEST(PickRelease, FirstUsableReleaseDecides)
{
    std::string tag100(100, 't');
    tag100[0] = '9';  // newer than any 0.x
    const pick_row rows[] = {
        {"newer", "[" + release("v0.0.19", NOT_DRAFT, {ZIP, SUMS}) + "]", RELEASE_NEWER, "v0.0.19", ZIP},
        {"the same version", "[" + release("0.0.18-alpha", NOT_DRAFT, {ZIP, SUMS}) + "]", RELEASE_LATEST, nullptr, ""},
        {"older first, newer second: only the first usable counts",
         "[" + release("0.0.17", NOT_DRAFT, {ZIP, SUMS}) + "," + release("0.0.19", NOT_DRAFT, {ZIP, SUMS}) + "]",
         RELEASE_LATEST, nullptr, ""},
        {"a draft first",
         "[" + release("0.0.20", "\"draft\":true,", {ZIP, SUMS}) + "," + release("0.0.19", NOT_DRAFT, {ZIP, SUMS}) + "]",
         RELEASE_NEWER, "0.0.19", ZIP},
        {"a draft with a blank after the colon",
         "[" + release("0.0.20", "\"draft\": true,", {ZIP, SUMS}) + "," + release("0.0.17", NOT_DRAFT, {ZIP, SUMS}) + "]",
         RELEASE_LATEST, nullptr, ""},
        {"\"draft\" with a blank before its colon is not recognised",
         "[" + release("0.0.20", "\"draft\" : true,", {ZIP, SUMS}) + "," + release("0.0.17", NOT_DRAFT, {ZIP, SUMS}) + "]",
         RELEASE_NEWER, "0.0.20", ZIP},
        {"no checksum list: skipped",
         "[" + release("0.0.20", NOT_DRAFT, {ZIP}) + "," + release("0.0.19", NOT_DRAFT, {ZIP, SUMS}) + "]",
         RELEASE_NEWER, "0.0.19", ZIP},
        {"no archive: skipped",
         "[" + release("0.0.20", NOT_DRAFT, {SUMS}) + "," + release("0.0.17", NOT_DRAFT, {ZIP, SUMS}) + "]",
         RELEASE_LATEST, nullptr, ""},
        {"an escaped quote in a tag", "[" + release("v0.1.0-\\\"q\\\"", NOT_DRAFT, {ZIP, SUMS}) + "]", RELEASE_NEWER,
         "v0.1.0-\"q\"", ZIP},
        {"a 100-character tag keeps 63", "[" + release(tag100, NOT_DRAFT, {ZIP, SUMS}) + "]", RELEASE_NEWER,
         nullptr, ZIP},
        {"upper-case archive name taken, a signature not",
         "[" + release("0.0.19", NOT_DRAFT,
                       {"https://dl.example/corvane-launcher-win64.ZIP", "https://dl.example/Corvane-Launcher.zip.sig",
                        SUMS}) + "]",
         RELEASE_NEWER, "0.0.19", "https://dl.example/corvane-launcher-win64.ZIP"},
        {"a later archive replaces an earlier one",
         "[" + release("0.0.19", NOT_DRAFT, {ZIP, SUMS, "https://dl.example/b/Corvane-Launcher-2.zip"}) + "]",
         RELEASE_NEWER, "0.0.19", "https://dl.example/b/Corvane-Launcher-2.zip"},
        {"plain http addresses are not taken",
         "[" + release("0.0.19", NOT_DRAFT, {"http://dl.example/Corvane-Launcher.zip", SUMS}) + "]", RELEASE_NONE,
         nullptr, ""},
        {"an empty tag is not usable", "[" + release("", NOT_DRAFT, {ZIP, SUMS}) + "]", RELEASE_NONE, nullptr, ""},
        {"a draft only", "[" + release("0.0.19", "\"draft\":true,", {ZIP, SUMS}) + "]", RELEASE_NONE, nullptr, ""},
        {"no releases", "[]", RELEASE_NONE, nullptr, ""},
        {"no tag_name at all", R"({"message":"Not Found"})", RELEASE_NONE, nullptr, ""},
        {"an asset address of the next release is not this one's",
         "[" + release("0.0.20", NOT_DRAFT, {ZIP}) + "," + release("0.0.19", NOT_DRAFT, {SUMS}) + "]", RELEASE_NONE,
         nullptr, ""},
    };
    for (const pick_row& r : rows) {
        SCOPED_TRACE(r.what);
        release_pick pick;
        memset(&pick, 0, sizeof pick);
        // A wrong result ends the test here, because the fields checked below mean something only
        // after RELEASE_NEWER.
        ASSERT_EQ(pick_release(r.listing.data(), r.listing.size(), "0.0.18-alpha", &pick), r.result);
        if (r.result != RELEASE_NEWER) continue;
        if (r.tag) {
            EXPECT_STREQ(pick.tag, r.tag);
        } else {
            // 63 characters and the zero are kept, here the '9' and 62 of the 't's. The leading
            // '9' survives the cut, so the tag still counts as newer.
            EXPECT_EQ(strlen(pick.tag), 63u);
            EXPECT_EQ(std::string(pick.tag), tag100.substr(0, 63));
        }
        EXPECT_EQ(pick.zip_url, r.zip);
        EXPECT_EQ(pick.sums_url, SUMS);
        // The name is whatever follows the last slash of the address:
        // ".../v/Corvane-Launcher-win64.zip" gives "Corvane-Launcher-win64.zip".
        EXPECT_EQ(pick.zip_name, r.zip.substr(r.zip.rfind('/') + 1));
    }
}

TEST(PickRelease, LongAddressesAndNamesAreCutNotOverrun)
{
    // The part before the 'p's has 19 characters, so a cut at 599 falls after 580 of them. What is
    // left ends in a run of 'p's with no archive name, and the release drops out as unusable.
    std::string long_zip = "https://dl.example/" + std::string(700, 'p') + "/Corvane-Launcher.zip";
    std::string listing = "[" + release("0.0.19", NOT_DRAFT, {long_zip, SUMS}) + "]";
    release_pick pick;
    // Cut at 599 characters the address no longer ends in a usable name.
    EXPECT_EQ(pick_release(listing.data(), listing.size(), "0.0.18-alpha", &pick), RELEASE_NONE);
    // This address has 19 + 17 + 300 + 4 = 340 characters and fits whole, while its name of 321
    // does not.
    std::string long_name = "https://dl.example/Corvane-Launcher-" + std::string(300, 'n') + ".zip";
    listing = "[" + release("0.0.19", NOT_DRAFT, {long_name, SUMS}) + "]";
    ASSERT_EQ(pick_release(listing.data(), listing.size(), "0.0.18-alpha", &pick), RELEASE_NEWER);
    // Only the copy of the name is cut. The release is still taken, although the 159 characters
    // kept no longer end in ".zip", so zip_name can't be tested again with is_launcher_archive.
    EXPECT_EQ(strlen(pick.zip_name), 159u);
    EXPECT_EQ(std::string(pick.zip_url), long_name);
}

// The signature's address travels with the pick when the release lists one,
// and is empty otherwise (such a release is still offered: a launcher that
// checks signatures refuses it when applying, with a sentence).
TEST(PickRelease, SignatureAddressWhenListed)
{
    const std::string sig = "https://dl.example/v/SHA256SUMS.txt.sig";
    struct row { const char* what; std::vector<std::string> assets; std::string sig; };
    // The second row lists the signature before the archive and the checksum list, so the order of
    // the assets must not matter.
    const row rows[] = {
        {"listed", {ZIP, SUMS, sig}, sig},
        {"listed first, any case", {"https://dl.example/v/sha256sums.txt.SIG", ZIP, SUMS},
         "https://dl.example/v/sha256sums.txt.SIG"},
        {"not listed", {ZIP, SUMS}, ""},
        {"over plain http", {ZIP, SUMS, "http://dl.example/v/SHA256SUMS.txt.sig"}, ""},
        {"another kind of signature", {ZIP, SUMS, "https://dl.example/v/SHA256SUMS.txt.asc"}, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string listing = "[" + release("0.0.19", NOT_DRAFT, r.assets) + "]";
        release_pick pick;
        memset(&pick, 'x', sizeof pick);  // no stale address may survive
        ASSERT_EQ(pick_release(listing.data(), listing.size(), "0.0.18-alpha", &pick), RELEASE_NEWER);
        // Over the 'x' fill, an empty address is met only if pick_release ends the field itself
        // when it finds no signature.
        EXPECT_EQ(pick.sig_url, r.sig);
        EXPECT_EQ(pick.sums_url, SUMS);
    }
}

// A DER signature of two INTEGERs into the 64 bytes the system's verifier
// takes: every malformed or non-canonical form is refused.
std::string der_int(const std::string& v) { return std::string("\x02", 1) + char(v.size()) + v; }
// Wraps two INTEGERs in a SEQUENCE without correcting anything: the caller supplies the exact
// content bytes, sign byte included, so malformed numbers can be built the same way as good ones.
// Lengths are written as one byte, which is right only below 128.
std::string der_sig(const std::string& r, const std::string& s)
{
    std::string body = der_int(r) + der_int(s);
    return std::string("\x30", 1) + char(body.size()) + body;
}

TEST(SignatureDer, ReadsCanonicalSignaturesOnly)
{
    // The first byte is 0x7f, so the top bit is clear and the number fills 32 bytes without a sign
    // byte.
    const std::string r32 = "\x7f" + std::string(31, '\x11');
    const std::string high = std::string(1, '\0') + "\x80" + std::string(31, '\x22');  // 33 bytes: a sign byte
    const std::string s_short = "\x05";
    // The raw form is r in bytes 0 to 31 and s in bytes 32 to 63, both big-endian. The zero in
    // front of the high s is only DER's sign byte and is dropped, so s starts with 0x80 at byte
    // 32.
    std::string raw_ok(64, '\0');
    raw_ok.replace(0, 32, r32);
    raw_ok.replace(32, 32, "\x80" + std::string(31, '\x22'));
    // A one-byte s of 5 lands in byte 63, with 31 zeros before it. Padded on the right it would be
    // a different number.
    std::string raw_short(64, '\0');
    raw_short.replace(0, 32, r32);
    raw_short[63] = 5;
    // The body is 34 bytes for r and 35 for s, so the SEQUENCE length is 69 and the whole
    // signature 71 bytes. The long-form row writes that same 69 as 0x81 0x45, which DER forbids
    // for lengths below 128.
    const std::string good = der_sig(r32, high);

    struct row { const char* what; std::string der; int ok; std::string raw; };
    const row rows[] = {
        {"r of 32 bytes, s with its sign byte", good, 1, raw_ok},
        {"a short s is padded on the left", der_sig(r32, s_short), 1, raw_short},
        {"empty", "", 0, ""},
        {"truncated by a byte", good.substr(0, good.size() - 1), 0, ""},
        {"a byte too many", good + '\0', 0, ""},
        {"not a SEQUENCE", "\x31" + good.substr(1), 0, ""},
        {"a long-form length", std::string("\x30\x81", 2) + char(good.size() - 2) + good.substr(2), 0, ""},
        {"a negative r", der_sig("\x80" + std::string(31, '\x11'), s_short), 0, ""},
        {"a needless zero in front", der_sig(std::string(1, '\0') + r32, s_short), 0, ""},
        {"34 bytes", der_sig(std::string(1, '\0') + "\x80" + std::string(32, '\x11'), s_short), 0, ""},
        {"33 bytes without a sign byte", der_sig("\x01" + std::string(32, '\x11'), s_short), 0, ""},
        {"a zero r", der_sig(std::string(1, '\0'), s_short), 0, ""},
        {"an empty INTEGER", der_sig("", s_short), 0, ""},
        {"s missing", std::string("\x30", 1) + char(der_int(r32).size()) + der_int(r32), 0, ""},
        {"not an INTEGER", [&] { std::string d = good; d[2] = 0x04; return d; }(), 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        unsigned char out[64];
        // A copy of exactly the bytes, so that reading past them is caught.
        std::vector<unsigned char> in(r.der.begin(), r.der.end());
        // For the empty row data() may be null with a length of 0, so the length has to be checked
        // before the first byte is read.
        ASSERT_EQ(ecdsa_der_to_raw(in.data(), in.size(), out), r.ok);
        if (r.ok) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 64), r.raw);
        }
    }
}

// A line counts when its first word is exactly 64 digits and its second, less one leading star, is
// the wanted name. Anything after the second word is ignored. CR and LF each end a line, so CRLF
// merely leaves an empty one between, and a name on the next line doesn't belong to the digest
// above it.
TEST(ChecksumList, DigestForTheArchive)
{
    const std::string d(64, 'a'), D(64, 'A'), d2 = std::string(63, 'b') + "c", d63(63, 'e');
    const char* name = "Corvane-Launcher-x.zip";
    struct row { const char* what; std::string list; int found; std::string digest; };
    const row rows[] = {
        {"one line", d + "  Corvane-Launcher-x.zip\n", 1, d},
        {"binary mode star", d + " *Corvane-Launcher-x.zip\n", 1, d},
        {"upper-case digits kept as written", D + " Corvane-Launcher-x.zip", 1, D},
        {"name without regard to case", d + " corvane-launcher-X.ZIP\r\n", 1, d},
        {"a 63-digit digest", d63 + " Corvane-Launcher-x.zip\n", 0, ""},
        {"a 65-digit digest", d + "f Corvane-Launcher-x.zip\n", 0, ""},
        {"CR only", "x other.zip\r" + d + " Corvane-Launcher-x.zip\r" + d63 + " y.zip", 1, d},
        {"LF only", "x other.zip\n" + d + "\tCorvane-Launcher-x.zip\n", 1, d},
        {"CRLF and empty lines", "\r\n\r\n" + d + " Corvane-Launcher-x.zip\r\n\r\n", 1, d},
        {"a later line wins", d + " Corvane-Launcher-x.zip\n" + d2 + " *Corvane-Launcher-x.zip\n", 1, d2},
        {"only the first star is dropped", d + " **Corvane-Launcher-x.zip\n", 0, ""},
        {"a name with more after it", d + " Corvane-Launcher-x.zip.sig\n", 0, ""},
        {"one word only", d + "\n", 0, ""},
        {"the name on the next line", d + "\nCorvane-Launcher-x.zip\n", 0, ""},
        {"leading blanks", "   " + d + "   Corvane-Launcher-x.zip   trailing\n", 1, d},
        {"another file only", d + " Corvane-Launcher-y.zip\n", 0, ""},
        {"empty", "", 0, ""},
        {"a digest of 100 digits runs into the name", std::string(100, '1') + " Corvane-Launcher-x.zip", 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // 64 digits and the terminating zero, the size checksum_for writes to.
        char out[65] = "untouched";
        EXPECT_EQ(checksum_for(r.list.data(), r.list.size(), name, out), r.found);
        // The buffer is compared only after a find; these rows promise nothing about its content
        // otherwise.
        if (r.found) {
            EXPECT_EQ(std::string(out), r.digest);
        }
    }
}

TEST(ChecksumList, OverlongWordsAndNoTerminator)
{
    // The text is read to its given end only: no terminating zero needed.
    std::string d(64, '0');
    // 64 digits, a blank and "a.zip" make 70 characters. Passing 69 hides the final "p", although
    // it is still there in memory to be read by mistake.
    std::string list = d + " a.zip";
    char out[65];
    EXPECT_EQ(checksum_for(list.data(), list.size() - 1, "a.zip", out), 0);  // "a.zi"
    EXPECT_EQ(checksum_for(list.data(), list.size(), "a.zip", out), 1);
    // A name longer than 199 characters is cut there and names nothing.
    std::string name(250, 'n');
    // The list's 250 characters are kept as 199, so asking for the full name fails, while asking
    // for its first 199 characters finds the line.
    list = d + " " + name;
    EXPECT_EQ(checksum_for(list.data(), list.size(), name.c_str(), out), 0);
    EXPECT_EQ(checksum_for(list.data(), list.size(), name.substr(0, 199).c_str(), out), 1);
}

TEST(ChecksumList, CountsTheNamesOfAKind)
{
    const std::string d(64, 'a');
    // Four lines of which two count: the first, and the last with its lower-case name and CRLF.
    // The symbols archive is another kind of file, and the third line has a launcher's name but
    // only 63 digits.
    const std::string list = d + "  Corvane-Launcher-0.0.18-alpha-win64.zip\n" + d + " *Corvane-Symbols-0.0.18-alpha-win64.zip\n" +
                             std::string(63, 'b') + " Corvane-Launcher-x.zip\n" + d + " corvane-launcher-y.ZIP\r\n";
    EXPECT_EQ(checksum_count(list.data(), list.size(), is_launcher_archive), 2);
    EXPECT_EQ(checksum_count(list.data(), list.size(), is_checksum_list), 0);
    EXPECT_EQ(checksum_count("", 0, is_launcher_archive), 0);
}

// The archive a signed list names must be the archive of exactly the tag's version.
TEST(ReleaseBinding, ArchiveNamedForTheTag)
{
    // The name must be "Corvane-Launcher-", the version, optionally "-win64", then ".zip", without
    // regard to case and with nothing left over. The "v" is dropped from the tag only, so a name
    // with "v0.0.19" in it fails even for the tag "v0.0.19". A tag without a version binds no
    // archive.
    struct row { const char* name; const char* tag; bool bound; };
    const row rows[] = {
        {"Corvane-Launcher-0.0.19-win64.zip", "0.0.19", true},
        {"Corvane-Launcher-0.0.19-win64.zip", "v0.0.19", true},
        {"Corvane-Launcher-0.0.19.zip", "V0.0.19", true},
        {"corvane-launcher-0.0.19-RC1-WIN64.ZIP", "0.0.19-rc1", true},
        {"Corvane-Launcher-0.0.18-alpha-win64.zip", "0.0.19", false},  // an older release under a newer tag
        {"Corvane-Launcher-0.0.19-win64.zip", "0.0.1", false},         // a prefix of the version is not it
        {"Corvane-Launcher-0.0.1-win64.zip", "0.0.19", false},
        {"Corvane-Launcher-0.0.19-rc1-win64.zip", "0.0.19", false},
        {"Corvane-Launcher-0.0.19-win32.zip", "0.0.19", false},
        {"Corvane-Launcher-0.0.19-win64.zip.zip", "0.0.19", false},
        {"Corvane-Launcher-0.0.19", "0.0.19", false},
        {"Corvane-Launcher-.zip", "", false},
        {"Corvane-Launcher-.zip", "v", false},
        {"Corvane-Symbols-0.0.19-win64.zip", "0.0.19", false},
        {"Corvane-Launcher-v0.0.19-win64.zip", "v0.0.19", false},
    };
    for (const row& r : rows) EXPECT_EQ(archive_named_for(r.name, r.tag), r.bound) << r.name << " for " << r.tag;
    EXPECT_STREQ(tag_version("v1.2.3"), "1.2.3");
    EXPECT_STREQ(tag_version("1.2.3"), "1.2.3");
}

// A version resource as resource compilers write it: blocks of length,
// value length, type, UTF-16 key, value and children, each on 4 bytes.
struct version_block {
    // encode() widens each character to UTF-16 with a zero byte, so keys have to be plain ASCII.
    std::string key;
    // Takes precedence in encode(): when it is not empty the bytes are not written. An empty text
    // therefore can't be encoded as text; it comes out as a binary value of length 0.
    std::u16string text;  // a text value, or
    std::string bytes;    // a binary one
    std::vector<version_block> children;
};

// Pads relative to the start of the string. That also holds for nested blocks, because encode()
// pads the parent before it appends a child, so each child starts on a multiple of 4 in the whole
// resource.
void pad4(std::string& s)
{
    while (s.size() % 4) s.push_back(0);
}

// Builds a block from the inside out: header space, key, value, then the children by recursion.
// The header is filled in last, since the length covers the children. The root's key of 15
// characters takes 6 + 30 + 2 = 38 bytes, padded to 40; its 52-byte value ends at 92, where the
// first child starts.
std::string encode(const version_block& b)
{
    std::string s(6, 0);
    // The braces matter: they make a string of the two bytes c and 0, where parentheses would make
    // one of c zero bytes.
    for (char c : b.key) s += std::string{c, 0};
    s += std::string(2, 0);
    pad4(s);
    size_t value_len;
    if (!b.text.empty()) {
        for (char16_t c : b.text) s += std::string{static_cast<char>(c & 0xff), static_cast<char>(c >> 8)};
        s += std::string(2, 0);
        // A text's value length is counted in UTF-16 units with the terminator, a binary one's in
        // bytes: "0.0.19-rc1" gives 11, not 22.
        value_len = b.text.size() + 1;
    } else {
        s += b.bytes;
        value_len = b.bytes.size();
    }
    for (const version_block& c : b.children) {
        // The padding goes before a child and not after it, so a block's own length never includes
        // padding behind its last child.
        pad4(s);
        s += encode(c);
    }
    // Low byte first, as the resource's 16-bit fields are little-endian.
    s[0] = static_cast<char>(s.size() & 0xff);
    s[1] = static_cast<char>(s.size() >> 8);
    s[2] = static_cast<char>(value_len & 0xff);
    s[3] = static_cast<char>(value_len >> 8);
    s[4] = b.text.empty() ? 0 : 1;
    return s;
}

// Returns the product version found, or "" for none. The '#' fill has no zero in it, so
// version_resource_product must terminate the buffer even when it fails, and it must return 1
// exactly when it wrote some text.
std::string product_of(const std::string& res, size_t size = 64)
{
    std::vector<char> out(size, '#');
    int got = version_resource_product(reinterpret_cast<const unsigned char*>(res.data()), res.size(), out.data(), size);
    std::string text = out.data();
    EXPECT_EQ(got == 1, !text.empty());
    return text;
}

// VarFileInfo comes first, so a reader has to step over a sibling by its length to reach the
// string tables. The root's value has the 52 bytes of a VS_FIXEDFILEINFO but filler content, so
// the product version can't come from there.
version_block resource(std::vector<version_block> tables)
{
    version_block info{"StringFileInfo", {}, {}, std::move(tables)};
    version_block var{"VarFileInfo", {}, {}, {{"Translation", {}, std::string("\x09\x04\xb0\x04", 4), {}}}};
    return {"VS_VERSION_INFO", {}, std::string(52, '\x01'), {var, info}};
}

TEST(ReleaseBinding, ProductVersionFromTheVersionResource)
{
    // FileVersion stands first with a different number, so a reader that takes the first string,
    // or the wrong version, is caught.
    const version_block table{"040904b0", {}, {}, {{"FileVersion", u"9.9.9", {}, {}},
                                                   {"ProductName", u"Corvane", {}, {}},
                                                   {"ProductVersion", u"0.0.19-rc1", {}, {}}}};
    const std::string res = encode(resource({table}));
    EXPECT_EQ(product_of(res), "0.0.19-rc1");
    EXPECT_EQ(product_of(res, 5), "0.0.");  // cut at the buffer
    // In a later table, after one without it.
    const version_block other{"040704b0", {}, {}, {{"ProductName", u"Corvane", {}, {}}}};
    EXPECT_EQ(product_of(encode(resource({other, table}))), "0.0.19-rc1");

    struct row { const char* what; std::string res; };
    version_block wrong_root = resource({table});
    // One character short, so a comparison of only part of the key would let it through.
    wrong_root.key = "VS_VERSION_INF";
    const version_block non_ascii{"040904b0", {}, {}, {{"ProductVersion", u"0.0.19\u00e9", {}, {}}}};
    const version_block binary{"040904b0", {}, {}, {{"ProductVersion", {}, "0\0.\0", {}}}};
    // Only the root's length is changed, to 4 more than the bytes that follow. All the blocks
    // inside are still intact, so the refusal has to come from checking the length against the
    // data.
    std::string overrun = res;
    overrun[0] = static_cast<char>((res.size() + 4) & 0xff);
    overrun[1] = static_cast<char>((res.size() + 4) >> 8);
    const row rows[] = {
        {"no string table", encode(resource({}))},
        {"another root", encode(wrong_root)},
        {"not plain text", encode(resource({non_ascii}))},
        {"a binary value", encode(resource({binary}))},
        {"a length beyond the data", overrun},
        {"empty", ""},
    };
    // An empty answer also means that the call did not return 1, which product_of() checks on the
    // way.
    for (const row& r : rows) EXPECT_EQ(product_of(r.res), "") << r.what;
    // Cut anywhere: never read past the end, and found only when whole.
    for (size_t n = 0; n < res.size(); n++) EXPECT_EQ(product_of(res.substr(0, n)), "") << n;
}

// A manual check's answer waits until "Checking..." was shown for 700 ms,
// never longer, whatever order the clock was read in.
TEST(CheckHold, WhatIsLeftOfTheMinimumTime)
{
    // All three are milliseconds. The clock values are unsigned, so the order of the two must be
    // compared before subtracting.
    struct row { uint64_t now, started, left; };
    const row rows[] = {
        {10'200, 10'000, 500},  // answered after 200 ms
        {10'699, 10'000, 1},
        {10'700, 10'000, 0},
        {12'000, 10'000, 0},
        {10'000, 10'001, 0},    // started read after now: no wait, not 2^64 - 1 ms
        {10'000, 0, 0},         // the hold was used already
    };
    // The third argument is the minimum time: at 10'200 the check has run for 200 of the 700 ms
    // and 500 are left, and at exactly 700 nothing is.
    for (const row& r : rows) EXPECT_EQ(check_hold_left(r.now, r.started, 700), r.left) << r.now << " " << r.started;
}

} // namespace
