// What ties a signed release to the tag it is offered under. The signature
// proves that a checksum list is the project's, not which release it belongs
// to: an old signed release republished under a newer tag verifies as well as
// the real one. So a launcher that checks signatures also asks that the
// archive the list names carries exactly the tag's version in its name, and
// that the launcher inside carries it in its version resource.
//
//   tag_version           the version a tag names
//   archive_named_for     the archive's name against the tag
//   version_resource_product  ProductVersion from a VS_VERSIONINFO resource
#pragma once
#include <cstddef>

// The version a release tag names: the tag without one leading "v" or "V".
const char* tag_version(const char* tag);

// Whether name is the launcher archive of the release tagged tag:
// "Corvane-Launcher-" VERSION ".zip" or "Corvane-Launcher-" VERSION
// "-win64.zip" (without regard to case), VERSION being tag_version(tag)
// exactly, so that 0.0.1 does not take the archive of 0.0.19 or 0.0.1-rc1.
bool archive_named_for(const char* name, const char* tag);

// The "ProductVersion" string of a version resource (the first string table
// that has one) (the bytes of resource RT_VERSION as it lies in the executable:
// nested VS_VERSIONINFO blocks, keys and texts in UTF-16). Every length is
// checked against the block around it; a value outside printable ASCII is not
// taken. 1 with the text in out (cut at size - 1), or 0 with out empty when
// there is none.
int version_resource_product(const unsigned char* data, size_t len, char* out, size_t size);
