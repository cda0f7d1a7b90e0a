#pragma once
// The Play online page: LAN search, join, the lobby and the online match.
// Fills its entries of the window's hooks; call once before the window exists.
void online_install();
