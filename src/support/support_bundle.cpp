/*
 * Gathers the summary, log tails, settings and crash reports in memory, redacts each, packs them
 * into one zip and writes it to disk. Two lists grow side by side: `files` holds the contents for
 * the archive, `parts` the name and reason of each for contents.txt, which is therefore built
 * last. Logs and settings that cannot be read are skipped without an error; only a failed archive
 * or a failed write makes write_support_bundle return -1. support_summary uses the same helpers,
 * so the copied text has the same lines as summary.txt.
 */
#include "support/support_bundle.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/file_errors.h"
#include "core/folders.h"
#include "core/process.h"
#include "gamebuild/build_record.h"
#include "gamebuild/build_worker.h"
#include "gamebuild/disc_image.h"
#include "gamebuild/tool_files.h"
#include "support/crash_report.h"
#include "support/install_check.h"
#include "support/launcher_log.h"
#include "support/redact.h"
#include "support/support_system.h"
#include "support/support_text.h"
#include "support/zip_writer.h"

namespace {

constexpr size_t BUILD_LOG_TAIL = 2u << 20, RUN_LOG_TAIL = 1u << 20, LAUNCHER_LOG_TAIL = 1u << 20;
constexpr size_t CRASH_FILE_LIMIT = 64u << 20;  // a dump larger than this is left out

// The whole file, or "" with `found` false.
std::string file_text(const char* path, bool* found = nullptr)
{
    size_t len = 0;
    char* data = read_all(path, &len);
    // An empty file and an unreadable one both give "", so `found` is the only way to tell them
    // apart.
    if (found) *found = data != nullptr;
    if (!data) return "";
    std::string s(data, len);
    free(data);
    return s;
}

std::string game_file(const char* name)
{
    char path[PATH_LEN];
    pj(path, sizeof path, game_dir, name);
    return path;
}

std::string mib(unsigned long long bytes)
{
    char t[64];
    snprintf(t, sizeof t, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return t;
}

unsigned long long size_of(const char* path, bool* there)
{
    WIN32_FILE_ATTRIBUTE_DATA a;
    *there = GetFileAttributesExA(path, GetFileExInfoStandard, &a) != 0;
    return *there ? (static_cast<unsigned long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow : 0;
}

// A tool's line: installed or not, and a quick look at its files (present,
// with their unpacked sizes); hashing every file is Check and repair's work.
std::string tool_state(const tool_record& r)
{
    tool_check c = check_tool_files(r, false);
    std::string s = c.installed ? "installed" : "not installed";
    if (tool_marked_damaged(r)) s += ", marked to be fetched again by the next build";
    // Without a list there are no counts to show, so the sentence ends here, with the reason given
    // only for a tool that is installed.
    if (!c.listed) return s + (c.installed ? "; no list of its files (unpacked by an older launcher)" : "");
    char t[160];
    int bad = c.missing + c.changed;
    if (bad == 0) snprintf(t, sizeof t, "; all %d files present with their unpacked sizes", c.files);
    else snprintf(t, sizeof t, "; %d of %d files missing, %d changed in size", c.missing, c.files, c.changed);
    return s + t;
}

// Fills the summary from top to bottom. An entry whose name starts with "#" has no value and heads
// the group after it. Facts that cannot be found get a phrase of their own in place of an empty
// value, so the reader can tell "none" from a line that was forgotten.
summary_lines summary(const bundle_facts& f)
{
    summary_lines l;
    char id[65] = "";
    bool built = game_built(id, sizeof id) != 0;
    l.push_back({"Launcher version", f.version});
    // Three cases: a build with its ID, a build whose record holds no ID, and no build at all.
    l.push_back({"Build ID", built ? (id[0] ? id : "(none recorded)") : "(the game is not built)"});
    l.push_back({"#System", ""});
    l.push_back({"Windows", windows_version()});
    std::string wine = wine_version();
    l.push_back({"Wine", wine.empty() ? "not running under Wine" : wine});
    l.push_back({"Processor", processor_name()});
    l.push_back({"Logical processors", std::to_string(logical_processors())});
    unsigned long long total = 0, available = 0;
    memory_mib(&total, &available);
    l.push_back({"Memory", std::to_string(total) + " MiB, " + std::to_string(available) + " MiB available"});
    long long free = free_bytes(app_dir);
    // A negative result means the space is unknown, and must be caught before the cast, which
    // would turn -1 into an enormous size.
    l.push_back({"Free space on the install's drive", free < 0 ? "unknown" : mib(static_cast<unsigned long long>(free))});
    l.push_back({"Install folder", app_dir});

    l.push_back({"#Tools", ""});
    for (int i = 0; i < 2; i++) l.push_back({build_tools[i]->name, tool_state(*build_tools[i])});
    std::string check = last_check_sentence();
    l.push_back({"Check and repair", check.empty() ? "not run since the launcher started" : check});

    l.push_back({"#Disc image", ""});
    char iso[PATH_LEN] = "";
    iso_of_build(iso, sizeof iso);
    if (!iso[0]) {
        l.push_back({"Image", "none recorded (no build yet)"});
    } else {
        bool there = false;
        unsigned long long size = size_of(iso, &there);
        l.push_back({"Image", iso});
        l.push_back({"Size", there ? std::to_string(size) + " bytes" : "the file is gone"});
        uint64_t recorded = 0;
        char sha[65] = "";
        if (disc_of_build(&recorded, sha))
            l.push_back({"Size at the build", std::to_string(recorded) + (there && recorded == size ? " bytes (the same)" : " bytes")});
        // The image is checked only when it is there; when the check refuses it, the reason left
        // in `err` becomes the line's value.
        if (there) {
            char err[512] = "";
            l.push_back({"Disc check", disc_check_image(iso, err, sizeof err) == 0 ? "the supported European disc" : err});
        }
    }

    l.push_back({"#Last build", ""});
    std::vector<build_phase> phases = build_phases(file_text(game_file("build_log.txt").c_str()));
    if (phases.empty()) l.push_back({"Phases", "no build in the build log"});
    for (const build_phase& p : phases) l.push_back({p.name, p.ended});

    l.push_back({"#Last game run", ""});
    // The older half goes first, so the joined text runs in time order and a run logged just
    // before the file was rotated is still found.
    std::string log = file_text(launcher_log_old_path()) + file_text(launcher_log_path());
    std::string ended = last_logged(log, "The game ended ");
    l.push_back({"Exit code", ended.empty() ? "no game run in the launcher's log" : ended});

    l.push_back({"#Update", ""});
    l.push_back({"State", f.update_state});
    l.push_back({"#Online", ""});
    char address[256] = "";
    ini_get("online", "address", address, sizeof address);
    l.push_back({"Last lobby server", address[0] ? address : "(none)"});
    return l;
}

bool write_whole(const char* path, const std::string& data, unsigned long* error)
{
    // Share mode 0 keeps other programs from opening the file while it is half written.
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    DWORD written = 0;
    // A write can succeed with fewer bytes than asked and set no error. Clearing the code first
    // keeps an older error from being reported for it.
    SetLastError(0);
    bool ok = WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
    // Read before CloseHandle, which could overwrite the code.
    if (!ok) *error = GetLastError();
    if (!ok && *error == 0) *error = ERROR_DISK_FULL;  // a short write without an error: no room left
    // A failed close counts as a failed write, but it does not replace the error of a write that
    // failed before it.
    if (!CloseHandle(f) && ok) {
        ok = false;
        *error = GetLastError();
    }
    // No partial file stays behind; the handle is closed by now, which the delete needs because
    // the file was opened without sharing.
    if (!ok) DeleteFileA(path);
    return ok;
}

std::string base_name(const std::string& path)
{
    size_t at = path.find_last_of('\\');
    return at == std::string::npos ? path : path.substr(at + 1);
}

} // namespace

std::string support_summary(const bundle_facts& facts)
{
    return redact_text(summary_text(summary(facts)), system_redaction());
}

std::string bundle_name_now()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return bundle_file_name(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

int write_support_bundle(const char* path, const bundle_facts& facts, char* err, size_t errsz)
{
    const redaction& r = system_redaction();
    std::vector<zip_file> files;
    std::vector<bundle_part> parts;
    // Each text but contents.txt goes through here, which keeps the redaction and the entry in
    // `parts` together: a text file added this way cannot miss either.
    auto add_text = [&](const std::string& name, const std::string& text, const std::string& why) {
        files.push_back({name, redact_text(text, r)});
        parts.push_back({name, why});
    };
    add_text("summary.txt", summary_text(summary(facts)),
             "The launcher, Windows, the processor, memory and free space, the install folder, the tools and their "
             "files, the disc image's size and check, the last build's phases, the last game run, the update state and "
             "the last lobby server.");
    struct log_file { std::string path; const char* name; size_t tail; const char* why; };
    const log_file logs[] = {
        {game_file("build_log.txt"), "build_log.txt", BUILD_LOG_TAIL,
         "The last build's log (its last 2 MiB): every step and every tool's output."},
        {game_file("last_run_log.txt"), "last_run_log.txt", RUN_LOG_TAIL,
         "What the game printed the last time it ran (its last 1 MiB)."},
        {launcher_log_old_path(), "launcher.1.log", LAUNCHER_LOG_TAIL, "The launcher's own log, its older half."},
        {launcher_log_path(), "launcher.log", LAUNCHER_LOG_TAIL,
         "The launcher's own log: start-ups, builds, game runs, lobbies, updates and the failures it showed."},
    };
    for (const log_file& l : logs) {
        bool found = false;
        // The launcher's log paths are "" when no local folder was found; `found` then stays false
        // and the entry is skipped like a missing file.
        std::string text = l.path.empty() ? "" : file_text(l.path.c_str(), &found);
        if (found) add_text(l.name, log_tail(text, l.tail), l.why);
    }
    struct ini_file { std::string path; const char* name; const char* why; };
    const ini_file inis[] = {
        {ini_path, "launcher.ini", "The launcher's settings, without any password."},
        {facts.controls_path, "controls.ini", "The controller map, as the game reads it too."},
        {game_file("build.ini"), "build.ini", "The build record: the build ID and the disc image it was built from."},
    };
    for (const ini_file& i : inis) {
        bool found = false;
        std::string text = i.path.empty() ? "" : file_text(i.path.c_str(), &found);
        if (found) add_text(i.name, ini_without_passwords(text), i.why);
    }
    for (const std::string& crash : crash_report_files()) {
        bool there = false;
        // Judged by size before it is read, so an oversized dump is not loaded into memory. A file
        // that has vanished counts as 0 bytes, passes here and is dropped after the read.
        if (size_of(crash.c_str(), &there) > CRASH_FILE_LIMIT) continue;
        std::string name = "crashes/" + base_name(crash);
        std::string data = file_text(crash.c_str(), &there);
        if (!there) continue;
        bool dump = name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0;
        // Dumps take the binary redaction, as a placeholder of another length would shift the
        // offsets inside the file; the text reports go through add_text.
        if (dump) {
            redact_binary(data, r);
            files.push_back({name, data});
            parts.push_back({name, "A minidump of a launcher crash (the names above overwritten with '*')."});
        } else {
            add_text(name, data, "A launcher crash: the exception, where it happened, the thread and the stack.");
        }
    }
    // The list names itself, so its own entry must be added before contents_text runs, and all the
    // others before that.
    parts.push_back({"contents.txt", "This list."});
    files.push_back({"contents.txt", redact_text(contents_text(parts), r)});

    SYSTEMTIME t;
    GetLocalTime(&t);
    std::string zip = zip_archive(files, {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
    // A real archive is never empty, as `files` holds at least the summary and the list, so an
    // empty string means failure.
    if (zip.empty()) {
        snprintf(err, errsz, "%s", "The support bundle could not be put together (out of memory).");
        return -1;
    }
    // Beside its place first, so that a full disk leaves no half zip under the name.
    std::string part = std::string(path) + ".part";
    unsigned long error = 0;
    bool ok = write_whole(part.c_str(), zip, &error);
    // The move replaces an older bundle of the same name, which stays untouched while the new one
    // is being written. If the move fails, the finished .part file is deleted.
    if (ok && !MoveFileExA(part.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
        ok = false;
        error = GetLastError();
        DeleteFileA(part.c_str());
    }
    if (ok) return 0;
    // For C:\Out\a.zip the messages name C:\Out; a path without a backslash is used whole.
    std::string folder = path;
    size_t cut = folder.find_last_of('\\');
    if (cut != std::string::npos) folder.resize(cut);
    // A folder that exists (the dialog asks for one) yet cannot take a new
    // file, as a system folder mounted read-only: the create reports "not found".
    file_fault fault = file_fault_of(error);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) fault = file_fault::access;
    switch (fault) {
    case file_fault::disk_full:
        snprintf(err, errsz, "The support bundle could not be saved because the disk of %s is full.", folder.c_str());
        break;
    case file_fault::held:
        snprintf(err, errsz, "The support bundle could not be saved because another program holds %s open.", path);
        break;
    case file_fault::access:
        snprintf(err, errsz, "The support bundle could not be saved because the folder %s cannot be written.",
                 folder.c_str());
        break;
    default:
        snprintf(err, errsz, "The support bundle could not be saved in %s (error %lu).", folder.c_str(), error);
        break;
    }
    return -1;
}
