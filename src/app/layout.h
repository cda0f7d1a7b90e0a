#pragma once
// Creates every control of the window at its place (sidebar, panel header and
// pages 0, 1, 2, 3, 5, 4 in that order), each entered in its page.
void create_controls();

// The change notes (resource 4) with CR LF line ends for the edit box, or "".
// malloc'd; the caller frees it.
char* changelog_text();
