// The zip writer, read back by Python's zipfile (its CRC-32 check included):
// stored and deflated entries, a UTF-8 name, an empty file, binary data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "support/zip_writer.h"

namespace {

// Builds an archive in memory, writes it to a temporary folder and lets a Python script unpack it,
// so the format is judged by an independent reader. The script checks the checksums, the time and
// the compression method, and a failed assert there reaches the test as a non-zero exit status.
// The unpacked files are then compared byte for byte with the input.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(ZipWriter, PythonReadsBackEveryFile)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char dir[] = "/tmp/cv_zip_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string folder = dir, zip = folder + "/t.zip";
    std::string big;
    for (int i = 0; i < 20000; i++) big += "line " + std::to_string(i) + "\r\n";
    std::string binary;
    // 7919 is odd, so every run of 256 steps yields each byte value once, zeros and line ends
    // included.
    for (int i = 0; i < 4096; i++) binary += static_cast<char>((i * 7919) & 0xFF);
    std::vector<zip_file> files = {{"summary.txt", big}, {"crashes/crash-1.dmp", binary}, {"empty.txt", ""},
                                   {"na\xC3\xAFve.txt", "x"}};
    // Zip times count in steps of two seconds, so the even 16 comes back unchanged.
    std::string bytes = zip_archive(files, {2027, 1, 4, 13, 14, 16});
    ASSERT_FALSE(bytes.empty());
    EXPECT_LT(bytes.size(), big.size() / 2);  // the text was deflated
    {
        // The inner block closes the stream, so the whole archive is on disk before Python opens
        // it.
        std::ofstream f(zip, std::ios::binary);
        f << bytes;
    }
    std::string script = "import sys,zipfile,os\n"
                         "z=zipfile.ZipFile(sys.argv[1])\n"
                         "assert z.testzip() is None\n"
                         "i=z.getinfo('summary.txt'); assert i.date_time==(2027,1,4,13,14,16), i.date_time\n"
                         "assert i.compress_type==zipfile.ZIP_DEFLATED\n"
                         "z.extractall(sys.argv[2])\n"
                         "open(os.path.join(sys.argv[2],'names'),'w',encoding='utf-8').write('|'.join(z.namelist()))\n";
    std::ofstream(folder + "/check.py") << script;
    std::string out = folder + "/out";
    std::string cmd = "python3 " + folder + "/check.py " + zip + " " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(slurp(out + "/names"), "summary.txt|crashes/crash-1.dmp|empty.txt|na\xC3\xAFve.txt");
    EXPECT_EQ(slurp(out + "/summary.txt"), big);
    EXPECT_EQ(slurp(out + "/crashes/crash-1.dmp"), binary);
    EXPECT_EQ(slurp(out + "/empty.txt"), "");
    std::system(("rm -rf " + folder).c_str());
}

} // namespace
