// The launcher's version: the version line, the rebuild's status after an
// update and the left side of every release comparison.
#include "app/window.h"

const char* const LAUNCHER_VERSION = "0.0.18-alpha";
