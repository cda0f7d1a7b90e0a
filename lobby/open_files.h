#pragma once
// The number of files (sockets) the process may have open.

// Raises the process's own limit to the most the system allows it and
// returns the limit now in force; -1 where the system sets none that matters.
long lobby_raise_open_files();
