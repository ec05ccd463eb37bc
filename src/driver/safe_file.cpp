#include "driver/safe_file.h"

#include <fcntl.h>
#include <limits.h>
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

// The signals whose default action would end the process with temporary files left behind.
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// A short fixed prefix and the random part, so that any name legal for the output is also legal
// for its temporary file beside it.
constexpr const char TEMP_PATTERN[] = ".quarlXXXXXX";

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
    std::atexit(remove_all);  // a safety net: a run that ends early discards its own files
    // A signal the caller ignores (nohup, a background job of a script) stays ignored: the
    // handler would turn a hang-up that was meant to pass by into the end of the run.
    for (int sig : CLEANUP_SIGNALS) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        signal(sig, on_signal);
    }
}

bool starts_with_proc(const std::string& p) { return p.compare(0, 6, "/proc/") == 0; }

void release_slot(SafeFile& f) {
    if (f.slot < 0) return;
    unlink(temp_names[f.slot]);
    in_use[f.slot] = 0;
    f.slot = -1;
}

// A stream is opened at once, so that one that cannot be written ends the run before any pass,
// but what goes to it waits in an anonymous file until the run is complete: a failed run, or one
// whose warnings are errors, puts nothing on it.
bool open_stream(SafeFile& f) {
    // Appending leaves a file behind /dev/stdout as the shell prepared it (a `>>` redirection
    // keeps what it holds); a device or a pipe does not care.
    f.stream = open(f.target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (f.stream < 0) return false;
    f.file = std::tmpfile();
    if (!f.file) {
        int e = errno;
        close(f.stream);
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
        for (size_t done = 0; ok && done < got;) {
            ssize_t w = write(f.stream, buf + done, got - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                ok = false;
            else
                done += static_cast<size_t>(w);
        }
    if (ok && std::ferror(held)) ok = false;
    int e = errno;
    std::fclose(held);
    if (close(f.stream) != 0 && ok) {
        ok = false;
        e = errno;
    }
    f.stream = -1;
    errno = e;
    return ok;
}

}  // namespace

CleanupSignalsHeld::CleanupSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : CLEANUP_SIGNALS) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old);
}

CleanupSignalsHeld::~CleanupSignalsHeld() { sigprocmask(SIG_SETMASK, &old, nullptr); }

std::string safe_file_resolve(const char* name) {
    std::string path = name;
    for (int hop = 0; hop < 40 && !starts_with_proc(path); hop++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char link[PATH_MAX];
        ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0) break;
        link[n] = 0;
        if (link[0] == '/') {
            path = link;
        } else {
            size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
    return path;
}

void safe_file_prepare_process() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    install_cleanup();
}

bool safe_file_create(SafeFile& f, const char* name) {
    install_cleanup();
    f.name = name;
    f.target = safe_file_resolve(name);
    f.slot = -1;
    struct stat st;
    bool exists = stat(f.target.c_str(), &st) == 0;
    // Not a regular file and not a folder (a device, a pipe, a descriptor behind /proc): written
    // in place, as a stream.
    if (starts_with_proc(f.target) || (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) return open_stream(f);
    // A folder of that name would only refuse the rename at the end, after all the work.
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    int slot = 0;
    while (slot < SLOTS && in_use[slot]) slot++;
    size_t slash = f.target.rfind('/');
    size_t dir_len = slash == std::string::npos ? 0 : slash + 1;
    if (slot == SLOTS || dir_len + sizeof TEMP_PATTERN >= NAME_MAX_LEN) {
        errno = ENAMETOOLONG;
        return false;
    }
    // Beside the target, so that the rename stays within one file system.
    char* t = temp_names[slot];
    std::memcpy(t, f.target.data(), dir_len);
    std::memcpy(t + dir_len, TEMP_PATTERN, sizeof TEMP_PATTERN);
    int fd;
    {
        CleanupSignalsHeld held;
        fd = mkstemp(t);
        if (fd < 0) return false;
        in_use[slot] = 1;
    }
    f.slot = slot;
    if (exists) {
        // The replacement keeps what the replaced file had: its owner where the process may set
        // it (another user's file becomes ours), then its permissions, since a change of owner
        // may clear the set-id bits.
        (void)!fchown(fd, st.st_uid, st.st_gid);
        fchmod(fd, st.st_mode & 07777);
    } else {
        // mkstemp makes the file private; a new output gets the permissions any new file would.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    f.file = fdopen(fd, "wb");
    if (!f.file) {
        int e = errno;
        close(fd);
        release_slot(f);
        errno = e;
        return false;
    }
    return true;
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
    bool ok = std::rename(temp_names[f.slot], f.target.c_str()) == 0;
    int e = errno;
    if (!ok) unlink(temp_names[f.slot]);
    in_use[f.slot] = 0;
    f.slot = -1;
    errno = e;
    return ok;
}

void safe_file_discard(SafeFile& f) {
    if (f.file) std::fclose(f.file);
    if (f.held) std::fclose(f.held);
    if (f.stream >= 0) close(f.stream);
    f.file = f.held = nullptr;
    f.stream = -1;
    release_slot(f);
}
