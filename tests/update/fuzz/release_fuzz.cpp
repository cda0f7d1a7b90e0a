// libFuzzer target for what the self-update reads from the network: the
// release listing, the checksum list, its signature, release tags and the
// version resource of a downloaded launcher. Every result must stay
// inside its buffers and keep the promises of the headers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "update/checksum_list.h"
#include "update/release_binding.h"
#include "update/release_listing.h"
#include "update/signature_der.h"
#include "update/version_order.h"

namespace {

void check(bool ok)
{
    if (!ok) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy without a terminating zero, so reading past the end is caught.
    char* text = static_cast<char*>(malloc(size ? size : 1));
    memcpy(text, data, size);
    const char* end = text + size;

    release_pick pick;
    release_result r = pick_release(text, size, "0.0.18-alpha", &pick);
    check(r == RELEASE_NONE || r == RELEASE_NEWER || r == RELEASE_LATEST);
    if (r == RELEASE_NEWER) {
        check(strlen(pick.tag) < sizeof pick.tag && pick.tag[0]);
        check(strlen(pick.zip_url) < sizeof pick.zip_url && strncmp(pick.zip_url, "https://", 8) == 0);
        check(strlen(pick.sums_url) < sizeof pick.sums_url);
        check(strlen(pick.sig_url) < sizeof pick.sig_url);
        check(strlen(pick.zip_name) < sizeof pick.zip_name);
        check(tag_newer(pick.tag, "0.0.18-alpha"));
    }

    char value[8];
    const char* at = json_str(text, end, "tag_name", value, sizeof value);
    if (at) check(at >= text && at <= end && strlen(value) < sizeof value);

    // A signature is read only when it is canonical DER: its two numbers fill
    // the 64 bytes, and the input is no longer than the longest such form.
    unsigned char raw[64];
    if (ecdsa_der_to_raw(data, size, raw)) check(size >= 8 && size <= 72);

    char digest[65];
    if (checksum_for(text, size, "Corvane-Launcher.zip", digest)) check(strlen(digest) == 64);

    checksum_count(text, size, is_launcher_archive);
    char product[16];
    int got = version_resource_product(data, size, product, sizeof product);
    check(strlen(product) < sizeof product && (got == 1) == (product[0] != 0));

    // Two tags: the input up to its first zero or line feed, and the rest.
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t cut = all.find_first_of(std::string("\n\0", 2));
    std::string a = all.substr(0, cut), b = cut == std::string::npos ? "" : all.substr(cut + 1);
    tag_newer(a.c_str(), b.c_str());
    tag_newer(b.c_str(), a.c_str());
    // Nothing is newer than itself (a "v" is skipped on the tag's side only).
    if (a[0] != 'v' && a[0] != 'V') check(!tag_newer(a.c_str(), a.c_str()));
    // An archive named for a tag names it exactly.
    if (archive_named_for(b.c_str(), a.c_str())) check(b.size() > 17 + strlen(tag_version(a.c_str())));

    free(text);
    return 0;
}
