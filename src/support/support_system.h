// What the support code asks Windows: the names a bundle and the log must
// not give away, and the machine's facts for the summary.
#pragma once
#include <string>

#include "support/redact.h"

// The user names (GetUserNameW and %USERNAME%), profile folders (the
// system's and %USERPROFILE%) and computer names (GetComputerNameW and
// %COMPUTERNAME%), read once; plus the secrets added since. Any thread
// after the first call, which start-up makes.
const redaction& system_redaction();
// A password to keep out of every bundle and log line from now on (the
// online password as typed). GUI thread.
void redaction_add_secret(const std::string& secret);

// "10.0.19045", and Wine's version ("" when not under Wine).
std::string windows_version();
std::string wine_version();
// "Intel(R) Core(TM) ..." from the registry, and the logical processors.
std::string processor_name();
int logical_processors();
// Physical memory, total and available, in MiB.
void memory_mib(unsigned long long* total, unsigned long long* available);
// Free bytes on the drive of `folder`; -1 when unknown.
long long free_bytes(const char* folder);
