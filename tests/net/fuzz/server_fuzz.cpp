// libFuzzer target: the lobby server's handling of what up to four clients
// send, with time passing and connections ending along the way.
#include <cstddef>
#include <cstdint>

#include "lobby_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n)
{
    lobby_options o;
    o.verbose = false;
    o.grace_s = 1;
    lobby_server* sv = lobby_create_offline(o);
    lobby_fuzz_feed(sv, data, n);
    lobby_destroy(sv);
    return 0;
}
