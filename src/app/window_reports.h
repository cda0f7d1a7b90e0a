#pragma once
#include <windows.h>

#include "core/report.h"

// The workers' reports as messages to window w (see window_messages.h): the
// one place that turns a report into a PostMessageA. Texts travel as heap
// copies the window frees; a copy whose post fails is freed here.
const worker_reports* window_reports(HWND w);
