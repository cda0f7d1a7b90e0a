// Where the launcher asks for its releases: GitHub's REST API. Linked into the
// launcher program itself rather than into the update library, so that no
// setting or environment of the shipped launcher can send the check, and the
// code it downloads, anywhere else; the tests link their own.
#include <cstdio>

#include "update/update_worker.h"

int release_listing_url(const char* repo, char* out, size_t size)
{
    int n = snprintf(out, size, "https://api.github.com/repos/%s/releases?per_page=10", repo);
    return n >= 0 && static_cast<size_t>(n) < size ? 0 : -1;
}
