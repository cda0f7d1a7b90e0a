// A zip archive made in memory: each file deflated with zlib (or stored when
// deflating would not make it smaller), CRC-32 from zlib, UTF-8 names. No
// zip64: a bundle stays far below 4 GiB. Portable.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct zip_file {
    std::string name;  // forward slashes
    std::string data;
};

// A date and time as the archive records them (local time, two-second steps).
struct zip_time { int year, month, day, hour, minute, second; };

// The archive's bytes; empty when zlib fails or a file is 4 GiB or more.
std::string zip_archive(const std::vector<zip_file>& files, zip_time when);
