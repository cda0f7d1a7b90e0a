// The launcher's version: the version line, the rebuild's status after an
// update and the left side of every release comparison. It comes from the
// file VERSION (CV_VERSION, given when this file is compiled).
#include "app/window.h"

const char* const LAUNCHER_VERSION = CV_VERSION;
