// The window's side of support: the Setup page's buttons (Save support
// bundle..., Copy summary, Check and repair, Open game folder, Open logs),
// Check and repair's end, the crash notice at start and the launcher's log
// of the window's failure sentences. Its own library: it sits on the window.
#pragma once

// Fills the support hooks; before the window exists. Starts the launcher's
// log and installs the crash handler once the folders are known (init_paths
// runs first): call it right after init_paths.
void support_install();

// Test launchers only: when set (before start-up) and it gives a path, the
// bundle is written there without the save dialog.
extern const char* (*support_bundle_test_path)();
