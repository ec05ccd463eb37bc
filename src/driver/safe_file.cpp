#include "driver/safe_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The temporary names still to remove, in fixed storage: the signal handler may only call
// async-signal-safe functions, so it walks this table and calls unlink.
constexpr int SLOTS = 4;
constexpr size_t NAME_MAX_LEN = 4096;
char temp_names[SLOTS][NAME_MAX_LEN];
volatile sig_atomic_t in_use[SLOTS];
bool cleanup_installed = false;

void remove_all() {
    for (int i = 0; i < SLOTS; i++)
        if (in_use[i]) {
            in_use[i] = 0;
            unlink(temp_names[i]);
        }
}

void on_signal(int sig) {
    remove_all();
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_cleanup() {
    if (cleanup_installed) return;
    cleanup_installed = true;
    std::atexit(remove_all);  // syntax and fatal errors end the process through exit
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(sig, on_signal);
}

}  // namespace

bool safe_file_create(SafeFile& f, const char* name) {
    install_cleanup();
    // A folder of that name would only refuse the rename at the end, after all the work.
    struct stat st;
    if (stat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    int slot = 0;
    while (slot < SLOTS && in_use[slot]) slot++;
    const char* base = std::strrchr(name, '/');
    size_t dir_len = base ? static_cast<size_t>(base - name + 1) : 0;
    base = base ? base + 1 : name;
    if (slot == SLOTS || dir_len + std::strlen(base) + 16 >= NAME_MAX_LEN) {
        errno = ENAMETOOLONG;
        return false;
    }
    // A hidden name beside the target, so that the rename stays within one file system.
    char* t = temp_names[slot];
    std::memcpy(t, name, dir_len);
    std::snprintf(t + dir_len, NAME_MAX_LEN - dir_len, ".%s.XXXXXX", base);
    int fd = mkstemp(t);
    if (fd < 0) return false;
    in_use[slot] = 1;
    // mkstemp makes the file private; the image gets the permissions any new file would.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    f.file = fdopen(fd, "wb");
    if (!f.file) {
        int e = errno;
        close(fd);
        unlink(t);
        in_use[slot] = 0;
        errno = e;
        return false;
    }
    f.name = name;
    f.slot = slot;
    return true;
}

bool safe_file_commit(SafeFile& f) {
    if (!f.file) return true;
    bool ok = std::fclose(f.file) == 0;
    f.file = nullptr;
    int e = errno;
    if (ok && std::rename(temp_names[f.slot], f.name) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) unlink(temp_names[f.slot]);
    in_use[f.slot] = 0;
    errno = e;
    return ok;
}

void safe_file_discard(SafeFile& f) {
    if (!f.file) return;
    std::fclose(f.file);
    f.file = nullptr;
    unlink(temp_names[f.slot]);
    in_use[f.slot] = 0;
}
