// How long a manual check's answer still waits so that "Checking..." shows
// for the minimum time.
#pragma once
#include <cstdint>

// Milliseconds left of hold since started, at now (both from one tick
// clock): 0 when the time is up, and also when started is later than now
// or unset, so that the wait can never wrap to weeks.
uint64_t check_hold_left(uint64_t now, uint64_t started, uint64_t hold);
