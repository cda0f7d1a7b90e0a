#pragma once
// The Setup page's two actions.

// Lets the user pick the disc image with the open-file dialog; the path goes
// into the field, a cancel changes nothing.
void browse_iso();

// Starts a build with the image in the field, or says why not. Does nothing
// while a build runs or an update is being applied.
void start_build();
