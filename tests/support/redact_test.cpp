// Redaction of the names a support bundle must not give away, in text and in
// binary files, and the settings without passwords.
#include <gtest/gtest.h>

#include <string>

#include "support/redact.h"

namespace {

// Puts text, binary data and ini settings through the redaction functions and compares what comes
// out with exact strings or with the bytes that went in. The text and binary tests each build
// their own copy of one invented set of names, so neither depends on the other. The ini test needs
// no names, because there the key decides which line goes.
redaction names()
{
    redaction r;
    r.profiles = {"C:\\Users\\Zoë Quixotic-Ngata"};
    r.users = {"Zoë Quixotic-Ngata", "zqn"};
    r.computers = {"HALCYON-7Q"};
    r.secrets = {"hunter2!"};
    return r;
}

TEST(Redact, TextLosesEveryNameAndSecretInAnyCaseAndSlash)
{
    struct row { const char* in; const char* out; };
    // The first row matches the profile folder and also the user name inside it. The folder has to
    // win, or the result would read C:\Users\%USERNAME%\Desktop.
    const row rows[] = {
        {"C:\\Users\\Zoë Quixotic-Ngata\\Desktop\\corvane.iso", "%USERPROFILE%\\Desktop\\corvane.iso"},
        {"c:/users/ZOë QUIXOTIC-NGATA/Downloads", "%USERPROFILE%/Downloads"},
        {"user Zoë Quixotic-Ngata on halcyon-7q", "user %USERNAME% on %COMPUTERNAME%"},
        {"password=hunter2! ok", "password=(removed) ok"},
        {"zqn and zqnx and xzqn", "%USERNAME% and %USERNAME%x and x%USERNAME%"},  // three letters: everywhere
        {"nothing to hide", "nothing to hide"},
    };
    redaction r = names();
    for (const row& x : rows) EXPECT_EQ(redact_text(x.in, r), x.out) << x.in;
    // A name shorter than three characters only as a word of its own.
    redaction s;
    // "calls" contains "al" and must stay whole, while a colon or a backslash counts as the edge
    // of a word.
    s.users = {"al"};
    EXPECT_EQ(redact_text("al calls Al: \\al\\", s), "%USERNAME% calls %USERNAME%: \\%USERNAME%\\");
}

TEST(Redact, BinaryKeepsItsLayoutAndLosesBothEncodings)
{
    redaction r = names();
    std::string utf16;
    for (char c : std::string("HALCYON-7Q")) utf16 += std::string(1, c) + '\0';
    // The explicit length 6 keeps the zero byte, where a plain literal would end. The path is on
    // x:, so the C: profile cannot match and the user name entry has to.
    std::string data = std::string("MDMP\0\1", 6) + "x:\\users\\zoë quixotic-ngata\\a.exe" + utf16 + "hunter2!";
    std::string before = data;
    redact_binary(data, r);
    ASSERT_EQ(data.size(), before.size());
    EXPECT_EQ(data.substr(0, 6), before.substr(0, 6));
    EXPECT_EQ(data.find("quixotic"), std::string::npos);
    EXPECT_EQ(data.find("hunter2"), std::string::npos);
    EXPECT_EQ(data.find(utf16), std::string::npos);
    EXPECT_NE(data.find("\\a.exe"), std::string::npos);
}

TEST(Redact, IniLosesOnlyPasswordLines)
{
    std::string ini = "[online]\r\naddress=lobby.example:27420\r\npassword=hunter2!\r\nPass=x\r\nname=Ada\r\n[setup]\r\niso=D:\\c.iso";
    EXPECT_EQ(ini_without_passwords(ini), "[online]\r\naddress=lobby.example:27420\r\nname=Ada\r\n[setup]\r\niso=D:\\c.iso");
}

} // namespace
