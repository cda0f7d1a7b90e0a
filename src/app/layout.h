#pragma once
// Creates the sidebar, the panel header and page `first`'s controls at their
// places, each entered in its page: what the first frame shows.
void create_first_controls(int first);
// Then every other page's controls (in the order 0, 1, 2, 3, 5, 4), hidden
// until show_page shows their page.
void create_other_controls(int first);

// The change notes (resource 4) with CR LF line ends for the edit box, or "".
// malloc'd; the caller frees it.
char* changelog_text();
