#include "support/zip_writer.h"

#include <zlib.h>

namespace {

void u16(std::string& o, unsigned v)
{
    o += static_cast<char>(v & 0xFF);
    o += static_cast<char>((v >> 8) & 0xFF);
}
void u32(std::string& o, uint32_t v)
{
    u16(o, v & 0xFFFF);
    u16(o, v >> 16);
}

// Raw deflate (no zlib header), as zip method 8 wants it.
bool deflate_raw(const std::string& in, std::string& out)
{
    z_stream s{};
    if (deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.resize(deflateBound(&s, static_cast<uLong>(in.size())));
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return rc == Z_STREAM_END;
}

} // namespace

std::string zip_archive(const std::vector<zip_file>& files, zip_time t)
{
    unsigned dos_time = static_cast<unsigned>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
    unsigned dos_date = static_cast<unsigned>(((t.year < 1980 ? 0 : t.year - 1980) << 9) | (t.month << 5) | t.day);
    std::string out, central;
    for (const zip_file& f : files) {
        if (f.data.size() >= 0xFFFFFFFFull || f.name.size() > 0xFFFF || out.size() >= 0xFFFFFFFFull) return {};
        uint32_t crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(f.data.data()),
                                                   static_cast<uInt>(f.data.size())));
        std::string packed;
        if (!deflate_raw(f.data, packed)) return {};
        bool stored = packed.size() >= f.data.size();
        const std::string& body = stored ? f.data : packed;
        auto header = [&](std::string& o, bool in_central) {
            u32(o, in_central ? 0x02014b50u : 0x04034b50u);
            if (in_central) u16(o, 20);  // made by: version 2.0
            u16(o, 20);                   // needed to extract: 2.0
            u16(o, 0x0800);               // the name is UTF-8
            u16(o, stored ? 0 : 8);
            u16(o, dos_time);
            u16(o, dos_date);
            u32(o, crc);
            u32(o, static_cast<uint32_t>(body.size()));
            u32(o, static_cast<uint32_t>(f.data.size()));
            u16(o, static_cast<unsigned>(f.name.size()));
            u16(o, 0);  // extra field
        };
        uint32_t offset = static_cast<uint32_t>(out.size());
        header(out, false);
        out += f.name;
        out += body;
        header(central, true);
        u16(central, 0);  // comment
        u16(central, 0);  // disk
        u16(central, 0);  // internal attributes
        u32(central, 0);  // external attributes
        u32(central, offset);
        central += f.name;
    }
    if (files.size() > 0xFFFF || out.size() + central.size() >= 0xFFFFFFFFull) return {};
    uint32_t central_at = static_cast<uint32_t>(out.size());
    out += central;
    u32(out, 0x06054b50u);
    u16(out, 0);
    u16(out, 0);
    u16(out, static_cast<unsigned>(files.size()));
    u16(out, static_cast<unsigned>(files.size()));
    u32(out, static_cast<uint32_t>(central.size()));
    u32(out, central_at);
    u16(out, 0);
    return out;
}
