// Batches where there is no io_uring: one call per entry.
#include <new>

#include "net/socket_system.h"

struct ns_batch {
    int unused = 0;
};
ns_batch* ns_batch_open(bool) { return new (std::nothrow) ns_batch; }
void ns_batch_close(ns_batch* b) { delete b; }
bool ns_batch_ring(const ns_batch*) { return false; }
void ns_batch_send(ns_batch*, ns_io* io, std::size_t n) { batch_one_call_each(io, n, true); }
void ns_batch_recv(ns_batch*, ns_io* io, std::size_t n) { batch_one_call_each(io, n, false); }
