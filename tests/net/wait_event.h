#pragma once
// Waiting for a lockstep client's events in the network tests.
#include "core/clock.h"
#include "net/lockstep.h"

// The next event of a kind, skipping the once-a-second lists and others; an
// empty event when none came within ms.
inline ls_event wait_kind(ls_client* c, int kind, int ms = 5000)
{
    for (int waited = 0; waited < ms; waited += 5) {
        ls_event ev{};
        while (ls_next_event(c, &ev))
            if (ev.kind == kind) return ev;
        ns_sleep_ms(5);
    }
    return ls_event{};
}
