#pragma once
// LAN discovery: finds lobby servers on the local network by UDP broadcast.
#include <cstdint>

#include "net/lobby_protocol.h"

// Sends the discovery request to port by broadcast and to this machine,
// listens for ms and stores the distinct servers that answer in out, at most
// cap; their number. Runs on the calling thread for the whole time unless
// out fills first. The launcher searches LOBBY_PORT, where servers answer
// whatever their TCP port.
int ls_lan_search(std::uint16_t port, int ms, ls_server* out, int cap);
