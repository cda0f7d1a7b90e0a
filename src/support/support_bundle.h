// The support bundle: one zip with a summary, the logs' tails, the settings
// without passwords, the crash reports and a list of what is in it, every
// byte redacted (support_system). Writing it reads the install and the
// settings and changes nothing; the zip is written beside its place and
// moved there whole.
#pragma once
#include <cstddef>
#include <string>

// What the window knows and the support code does not.
struct bundle_facts {
    std::string version;        // the launcher's
    std::string update_state;   // the sidebar's version line, and whether "Update" shows
    std::string controls_path;  // the controls file
};

// summary.txt as the bundle holds it (redacted), also for "Copy summary".
std::string support_summary(const bundle_facts& facts);

// Writes the bundle to `path`. 0, or -1 with one sentence in err.
int write_support_bundle(const char* path, const bundle_facts& facts, char* err, size_t errsz);

// "Corvane-support-YYYYMMDD-HHMMSS.zip" for now.
std::string bundle_name_now();
