// The platform interface on POSIX systems (Linux with glibc; and Emscripten's).
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

void identity_of(const struct stat& st, FileIdentity& out) {
    out.kind = S_ISREG(st.st_mode)   ? FileKind::Regular
               : S_ISDIR(st.st_mode) ? FileKind::Folder
               : S_ISCHR(st.st_mode) ? FileKind::CharDevice
                                     : FileKind::Other;
    out.volume = st.st_dev;
    out.index = st.st_ino;
    out.size = st.st_size;
    out.permissions = st.st_mode & 07777;
    out.owner = st.st_uid;
    out.group = st.st_gid;
}

bool fd_identity(int fd, FileIdentity& out) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    identity_of(st, out);
    return true;
}

// The signals whose default action would end the process with temporary files left behind.
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
void (*interruption_cleanup)() = nullptr;

void on_signal(int sig) {
    interruption_cleanup();
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

bool platform_identity(const char* name, FileIdentity& out) {
    struct stat st;
    if (stat(name, &st) != 0) return false;
    identity_of(st, out);
    return true;
}

bool platform_stream_identity(FILE* f, FileIdentity& out) { return fd_identity(fileno(f), out); }

FILE* platform_open_untruncated(const char* name, FileIdentity& opened) {
    int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fd_identity(fd, opened) ? fdopen(fd, "wb") : nullptr;
    if (!f) close(fd);
    return f;
}

bool platform_truncate(FILE* f) { return ftruncate(fileno(f), 0) == 0; }

FILE* platform_open_same(const char* name, const FileIdentity& expected, const char** why) {
    // A non-blocking open cannot wait for a FIFO's writer.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    FileIdentity now;
    if (!fd_identity(fd, now) || !now.same_file(expected)) {
        close(fd);
        *why = "the file was replaced";
        return nullptr;
    }
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        *why = std::strerror(errno);
        close(fd);
    }
    return f;
}

size_t platform_folder_length(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? static_cast<size_t>(slash - path + 1) : 0;
}

std::string platform_real_folder(const std::string& folder) {
    char* real = realpath(folder.c_str(), nullptr);
    std::string out = real ? std::string(real) + "/" : std::string();
    std::free(real);
    return out;
}

std::string platform_name_key(const std::string& name) { return name; }

bool platform_names_descriptor(const std::string& name) { return name.compare(0, 6, "/proc/") == 0; }

std::string platform_resolve_links(const char* name) {
    std::string path = name;
    // A link into /proc (such as /dev/stdout) ends the walk there, since its target is no path.
    for (int hop = 0; hop < 40 && !platform_names_descriptor(path); hop++) {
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

FILE* platform_create_temp(char* name) {
    int fd = mkstemp(name);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        close(fd);
        unlink(name);
        errno = e;
    }
    return f;
}

void platform_keep_permissions(FILE* f, const FileIdentity* replaced) {
    int fd = fileno(f);
    if (replaced) {
        // Its owner where the process may set it (another user's file becomes ours), then its
        // permissions, since a change of owner may clear the set-id bits.
        (void)!fchown(fd, replaced->owner, replaced->group);
        fchmod(fd, replaced->permissions);
    } else {
        // mkstemp makes the file private; a new output gets the permissions any new file would.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
}

bool platform_replace(const char* temp, const char* target) { return std::rename(temp, target) == 0; }

void platform_remove(const char* name) { unlink(name); }

int platform_stream_open(const char* name) {
    // Appending leaves a file behind /dev/stdout as the shell prepared it (a `>>` redirection
    // keeps what it holds); a device or a pipe does not care.
    return open(name, O_WRONLY | O_APPEND | O_CLOEXEC);
}

int platform_stream_standard_output() { return fcntl(1, F_DUPFD_CLOEXEC, 3); }

bool platform_stream_write(int stream, const char* data, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t w = write(stream, data + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

bool platform_stream_close(int stream) { return close(stream) == 0; }

FILE* platform_temp_stream() { return std::tmpfile(); }

FILE* platform_memory_reader(const char* data, size_t size) {
    // A text of no bytes is a valid one; fmemopen wants a buffer all the same.
    static const char nothing[1] = {0};
    return fmemopen(const_cast<char*>(size ? data : nothing), size, "rb");
}

FILE* platform_memory_writer(char** data, size_t* size) { return open_memstream(data, size); }

int platform_memory_writer_close(FILE* f) { return std::fclose(f); }

FILE* platform_silent_stream(bool* written) {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char*, size_t n) -> ssize_t {
        if (n) *static_cast<bool*>(cookie) = true;
        return static_cast<ssize_t>(n);
    };
    return fopencookie(written, "w", io);
}

void platform_silent_flush(FILE* f, bool*) { std::fflush(f); }

int32_t platform_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

void platform_prepare_standard_streams() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

void platform_on_interruption(void (*cleanup)()) {
    interruption_cleanup = cleanup;
    // A signal the caller ignores (nohup, a background job of a script) stays ignored: the
    // handler would turn a hang-up that was meant to pass by into the end of the run.
    for (int sig : CLEANUP_SIGNALS) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        signal(sig, on_signal);
    }
}

InterruptionsHeld::InterruptionsHeld() {
    static_assert(sizeof(sigset_t) <= sizeof saved, "the saved signal mask fits");
    sigset_t set;
    sigemptyset(&set);
    for (int sig : CLEANUP_SIGNALS) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(saved));
}

InterruptionsHeld::~InterruptionsHeld() { sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved), nullptr); }
