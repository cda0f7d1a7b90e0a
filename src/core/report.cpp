/*
 * Holds the table of report functions in use, starting with one that does nothing, so callers need
 * no null test.
 */
#include "core/report.h"

namespace {

const worker_reports dropped = {
    [](const char*) {},
    [](int, const char*) {},
    [](int) {},
    [](int) {},
    [](int) {},
    [](unsigned long) {},
    [](int, int, const char*) {},
    [](int, const char*) {},
};

} // namespace

const worker_reports* reports = &dropped;

void set_reports(const worker_reports* r) { reports = r ? r : &dropped; }
