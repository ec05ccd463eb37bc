#include "driver/safe_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// The temporary names still to remove, in fixed storage: a signal handler may only call
// async-signal-safe functions, so the cleanup walks this table and removes each.
constexpr int SLOTS = 4;
constexpr size_t NAME_MAX_LEN = 4096;
char temp_names[SLOTS][NAME_MAX_LEN];
volatile sig_atomic_t in_use[SLOTS];
bool cleanup_installed = false;

void remove_all() {
    for (int i = 0; i < SLOTS; i++)
        if (in_use[i]) {
            in_use[i] = 0;
            platform_remove(temp_names[i]);
        }
}

void install_cleanup() {
    if (cleanup_installed) return;
    cleanup_installed = true;
    std::atexit(remove_all);  // a safety net: a run that ends early discards its own files
    platform_on_interruption(remove_all);
}

void release_slot(SafeFile& f) {
    if (f.slot < 0) return;
    platform_remove(temp_names[f.slot]);
    in_use[f.slot] = 0;
    f.slot = -1;
}

// A stream is opened at once, so that one that cannot be written ends the run before any pass,
// but what goes to it waits in an anonymous file until the run is complete: a failed run, or one
// whose warnings are errors, puts nothing on it.
bool open_stream(SafeFile& f, int stream) {
    f.stream = stream;
    if (f.stream < 0) return false;
    f.file = platform_temp_stream();
    if (!f.file) {
        int e = errno;
        platform_stream_close(f.stream);
        f.stream = -1;
        errno = e;
        return false;
    }
    return true;
}

bool copy_to_stream(SafeFile& f) {
    bool ok = true;
    char buf[1 << 16];
    FILE* held = f.held;
    f.held = nullptr;
    if (std::fseek(held, 0, SEEK_SET) != 0) ok = false;
    for (size_t got; ok && (got = std::fread(buf, 1, sizeof buf, held)) > 0;)
        ok = platform_stream_write(f.stream, buf, got);
    if (ok && std::ferror(held)) ok = false;
    int e = errno;
    std::fclose(held);
    if (!platform_stream_close(f.stream) && ok) {
        ok = false;
        e = errno;
    }
    f.stream = -1;
    errno = e;
    return ok;
}

}  // namespace

std::string safe_file_resolve(const char* name) { return platform_resolve_links(name); }

void safe_file_prepare_process() {
    platform_prepare_standard_streams();
    install_cleanup();
}

bool safe_file_create(SafeFile& f, const char* name) {
    install_cleanup();
    f.name = name;
    f.target = safe_file_resolve(name);
    f.slot = -1;
    FileIdentity st;
    bool exists = platform_identity(f.target.c_str(), st);
    // Not a regular file and not a folder (a device, a pipe, a descriptor behind /proc): written
    // in place, as a stream.
    if (platform_names_descriptor(f.target) ||
        (exists && st.kind != FileKind::Regular && st.kind != FileKind::Folder))
        return open_stream(f, platform_stream_open(f.target.c_str()));
    // A folder of that name would only refuse the rename at the end, after all the work.
    if (exists && st.kind == FileKind::Folder) {
        errno = EISDIR;
        return false;
    }
    int slot = 0;
    while (slot < SLOTS && in_use[slot]) slot++;
    size_t dir_len = platform_folder_length(f.target.c_str());
    if (slot == SLOTS || dir_len + sizeof PLATFORM_TEMP_PATTERN >= NAME_MAX_LEN) {
        errno = ENAMETOOLONG;
        return false;
    }
    // Beside the target, so that the rename stays within one file system.
    char* t = temp_names[slot];
    std::memcpy(t, f.target.data(), dir_len);
    std::memcpy(t + dir_len, PLATFORM_TEMP_PATTERN, sizeof PLATFORM_TEMP_PATTERN);
    {
        InterruptionsHeld held;
        f.file = platform_create_temp(t);
        if (!f.file) return false;
        in_use[slot] = 1;
    }
    f.slot = slot;
    platform_keep_permissions(f.file, exists ? &st : nullptr);
    return true;
}

bool safe_file_create_standard_output(SafeFile& f) {
    install_cleanup();
    f.name = "<stdout>";
    f.target = f.name;
    f.slot = -1;
    return open_stream(f, platform_stream_standard_output());
}

bool safe_file_finish(SafeFile& f) {
    if (!f.file) return true;
    bool ok = std::fflush(f.file) == 0 && !std::ferror(f.file);
    int e = errno;
    if (f.stream >= 0) {
        // The held bytes are read back when the run's outputs are put in place.
        f.held = f.file;
        f.file = nullptr;
        errno = e;
        return ok;
    }
    if (std::fclose(f.file) != 0 && ok) {
        ok = false;
        e = errno;
    }
    f.file = nullptr;
    errno = e;
    return ok;
}

bool safe_file_rename(SafeFile& f) {
    if (f.stream >= 0) return copy_to_stream(f);
    if (f.slot < 0) return true;
    bool ok = platform_replace(temp_names[f.slot], f.target.c_str());
    int e = errno;
    if (!ok) platform_remove(temp_names[f.slot]);
    in_use[f.slot] = 0;
    f.slot = -1;
    errno = e;
    return ok;
}

void safe_file_discard(SafeFile& f) {
    if (f.file) std::fclose(f.file);
    if (f.held) std::fclose(f.held);
    if (f.stream >= 0) platform_stream_close(f.stream);
    f.file = f.held = nullptr;
    f.stream = -1;
    release_slot(f);
}
