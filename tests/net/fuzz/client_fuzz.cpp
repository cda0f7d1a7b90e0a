// libFuzzer target: the lockstep client's handling of whatever a server sends,
// framed as the reader frames it.
#include <cstddef>
#include <cstdint>

#include "net/lockstep.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n)
{
    static std::uint8_t body[LP_MSG_MAX];
    ls_client* c = ls_client_alloc();
    if (!c) return 0;
    std::size_t i = 0;
    while (n - i >= LP_HEADER) {
        std::uint32_t len = lp_get32(data + i);
        std::uint8_t type = data[i + 4];
        i += LP_HEADER;
        if (len == 0 || len > LP_MSG_MAX) break;  // the reader treats this as a lost connection
        std::size_t blen = len - 1;
        if (blen > n - i) break;
        // The reader's body buffer is reused: copy, as a receive would.
        for (std::size_t k = 0; k < blen; ++k) body[k] = data[i + k];
        ls_handle_message(c, type, body, blen);
        i += blen;
        ls_event ev;
        if (type & 1) ls_next_event(c, &ev);
        ls_input f[4];
        ls_get_frame(c, type, f, 0);
    }
    ls_event ev;
    while (ls_next_event(c, &ev)) {
    }
    ls_client_free(c);
    return 0;
}
