// Batches on Linux: one io_uring submission carries a whole batch of sends
// or receives (a system call costs more than a small loopback send here).
// Where the kernel refuses a ring, or parks an operation instead of failing
// it at once, the batch falls back to one call per entry.
//
// Sections: the ring (open, close, reap, run); the check that the kernel
// completes would-block operations at once; the batch calls.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "net/socket_system.h"

struct ns_batch {
    int fd = -1;  // the ring; -1 = one call each
    unsigned entries = 0;
    void* sq_map = MAP_FAILED;
    std::size_t sq_size = 0;
    void* cq_map = MAP_FAILED;
    std::size_t cq_size = 0;
    io_uring_sqe* sqes = nullptr;
    std::size_t sqes_size = 0;
    unsigned *sq_head = nullptr, *sq_tail = nullptr, *sq_mask = nullptr, *sq_array = nullptr;
    unsigned *cq_head = nullptr, *cq_tail = nullptr, *cq_mask = nullptr;
    io_uring_cqe* cqes = nullptr;
};

namespace {

constexpr unsigned RING_ENTRIES = 256;

void ring_close(ns_batch* b)
{
    if (b->sqes) munmap(b->sqes, b->sqes_size);
    if (b->cq_map != MAP_FAILED && b->cq_map != b->sq_map) munmap(b->cq_map, b->cq_size);
    if (b->sq_map != MAP_FAILED) munmap(b->sq_map, b->sq_size);
    if (b->fd >= 0) ::close(b->fd);
    b->fd = -1;
    b->sqes = nullptr;
    b->sq_map = b->cq_map = MAP_FAILED;
}

bool ring_open(ns_batch* b)
{
    io_uring_params p{};
    int fd = static_cast<int>(syscall(__NR_io_uring_setup, RING_ENTRIES, &p));
    if (fd < 0) return false;  // an old kernel, or io_uring switched off or filtered
    b->fd = fd;
    b->entries = p.sq_entries;
    b->sq_size = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    b->cq_size = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
    if (single) b->sq_size = b->cq_size = std::max(b->sq_size, b->cq_size);
    b->sq_map = mmap(nullptr, b->sq_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQ_RING);
    if (b->sq_map == MAP_FAILED) return ring_close(b), false;
    b->cq_map = single ? b->sq_map
                       : mmap(nullptr, b->cq_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_CQ_RING);
    if (b->cq_map == MAP_FAILED) return ring_close(b), false;
    b->sqes_size = p.sq_entries * sizeof(io_uring_sqe);
    void* sqes = mmap(nullptr, b->sqes_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQES);
    if (sqes == MAP_FAILED) return ring_close(b), false;
    b->sqes = static_cast<io_uring_sqe*>(sqes);
    auto* sq = static_cast<char*>(b->sq_map);
    auto* cq = static_cast<char*>(b->cq_map);
    b->sq_head = reinterpret_cast<unsigned*>(sq + p.sq_off.head);
    b->sq_tail = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
    b->sq_mask = reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
    b->sq_array = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
    b->cq_head = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
    b->cq_tail = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
    b->cq_mask = reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
    b->cqes = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
    return true;
}

// Takes every completion there is into io; how many.
unsigned ring_reap(ns_batch* b, ns_io* io)
{
    unsigned head = __atomic_load_n(b->cq_head, __ATOMIC_RELAXED);
    unsigned tail = __atomic_load_n(b->cq_tail, __ATOMIC_ACQUIRE);
    unsigned got = 0;
    for (; head != tail; ++head, ++got) {
        const io_uring_cqe& c = b->cqes[head & *b->cq_mask];
        ns_io& e = io[c.user_data];
        e.result = c.res >= 0 ? c.res : -1;
        e.would_block = c.res == -EAGAIN || c.res == -EWOULDBLOCK;
    }
    __atomic_store_n(b->cq_head, head, __ATOMIC_RELEASE);
    return got;
}

// Puts n operations in the ring (n <= entries) and waits for all of them:
// 1 when all completed; 0 when the ring refused them before taking any (the
// caller then does them one call each); -1 when it failed half way (entries
// without a result say -1). MSG_DONTWAIT makes every one complete at once,
// like the calls on a non-blocking socket.
int ring_run(ns_batch* b, ns_io* io, unsigned n, bool send)
{
    unsigned tail = __atomic_load_n(b->sq_tail, __ATOMIC_RELAXED);
    unsigned start = tail;
    for (unsigned i = 0; i < n; ++i, ++tail) {
        unsigned idx = tail & *b->sq_mask;
        io_uring_sqe& q = b->sqes[idx];
        std::memset(&q, 0, sizeof q);
        q.opcode = send ? IORING_OP_SEND : IORING_OP_RECV;
        q.fd = to_sys(io[i].s);
        q.addr = reinterpret_cast<std::uintptr_t>(io[i].data);
        q.len = static_cast<unsigned>(io[i].len > MAX_CHUNK ? MAX_CHUNK : io[i].len);
        q.msg_flags = MSG_DONTWAIT | (send ? MSG_NOSIGNAL : 0);
        q.user_data = i;
        b->sq_array[idx] = idx;
        io[i].result = -1;  // what an entry says if its result never comes
        io[i].would_block = false;
    }
    __atomic_store_n(b->sq_tail, tail, __ATOMIC_RELEASE);
    unsigned done = 0;
    for (int failures = 0; done < n && failures < 100;) {
        unsigned pending = tail - __atomic_load_n(b->sq_head, __ATOMIC_ACQUIRE);
        long r = syscall(__NR_io_uring_enter, b->fd, pending, n - done, IORING_ENTER_GETEVENTS, nullptr, 0);
        done += ring_reap(b, io);
        if (r >= 0 || errno == EINTR) continue;
        if (done == 0 && __atomic_load_n(b->sq_head, __ATOMIC_ACQUIRE) == start) {
            __atomic_store_n(b->sq_tail, start, __ATOMIC_RELEASE);  // the kernel never took them
            return 0;
        }
        ++failures;  // some were taken: their results are still to come
    }
    return done == n ? 1 : -1;
}

// Whether this kernel completes an operation that cannot go on at once with
// EAGAIN (as the flag asks) rather than parking it: a parked one would hold
// a batch up. Tried on a socket pair with nothing to read.
bool ring_behaves(ns_batch* b)
{
    int sp[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp) != 0) return false;
    char byte = 0;
    ns_io io;
    io.s = static_cast<ns_socket>(sp[0]);
    io.data = &byte;
    io.len = 1;
    unsigned tail = __atomic_load_n(b->sq_tail, __ATOMIC_RELAXED);
    unsigned idx = tail & *b->sq_mask;
    io_uring_sqe& q = b->sqes[idx];
    std::memset(&q, 0, sizeof q);
    q.opcode = IORING_OP_RECV;
    q.fd = sp[0];
    q.addr = reinterpret_cast<std::uintptr_t>(&byte);
    q.len = 1;
    q.msg_flags = MSG_DONTWAIT;
    b->sq_array[idx] = idx;
    __atomic_store_n(b->sq_tail, tail + 1, __ATOMIC_RELEASE);
    long r = syscall(__NR_io_uring_enter, b->fd, 1, 0, 0, nullptr, 0);
    bool ok = r == 1 && ring_reap(b, &io) == 1 && io.would_block;
    ::close(sp[0]);
    ::close(sp[1]);
    return ok;
}

void batch_run(ns_batch* b, ns_io* io, std::size_t n, bool send)
{
    std::size_t i = 0;
    while (b->fd >= 0 && i < n) {
        unsigned k = static_cast<unsigned>(std::min<std::size_t>(n - i, b->entries));
        int r = ring_run(b, io + i, k, send);
        if (r != 1) ring_close(b);  // the ring failed: one call each from here on
        if (r != 0) i += k;
    }
    batch_one_call_each(io + i, n - i, send);
}

}  // namespace

ns_batch* ns_batch_open(bool ring)
{
    auto* b = new (std::nothrow) ns_batch;
    if (b && ring && ring_open(b) && !ring_behaves(b)) ring_close(b);
    return b;
}
void ns_batch_close(ns_batch* b)
{
    if (!b) return;
    ring_close(b);
    delete b;
}
bool ns_batch_ring(const ns_batch* b) { return b && b->fd >= 0; }
void ns_batch_send(ns_batch* b, ns_io* io, std::size_t n) { b ? batch_run(b, io, n, true) : batch_one_call_each(io, n, true); }
void ns_batch_recv(ns_batch* b, ns_io* io, std::size_t n) { b ? batch_run(b, io, n, false) : batch_one_call_each(io, n, false); }
