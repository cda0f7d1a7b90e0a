// What a support bundle and the launcher's own log must not give away: the
// Windows user name, the profile folder, the computer name and any password.
// Portable: the names come from support_system on Windows.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct redaction {
    std::vector<std::string> profiles;   // profile folders, each becomes %USERPROFILE%
    std::vector<std::string> users;      // user names, each becomes %USERNAME%
    std::vector<std::string> computers;  // computer names, each becomes %COMPUTERNAME%
    std::vector<std::string> secrets;    // passwords: each becomes "(removed)"
};

// The text with every profile folder (either slash), user name, computer
// name and secret replaced, ASCII letters matched without regard to case.
// Secrets first, then profiles (they hold the user name), users, computers.
// A name of fewer than three characters is replaced only where it stands as
// a word of its own, so that a user called "al" leaves "calls" alone.
std::string redact_text(std::string_view text, const redaction& r);

// The same for a binary file (a minidump): each occurrence, as UTF-8 and as
// UTF-16LE, is overwritten with as many '*' bytes (or '*' units), so that the
// file keeps its layout and stays readable.
void redact_binary(std::string& bytes, const redaction& r);

// An INI file without the lines whose key names a password (a key holding
// "pass", any case): they are left out whole.
std::string ini_without_passwords(std::string_view ini);
