// The platform interface on Windows (built with mingw-w64). Names are the ANSI code page's, as
// the C library's fopen and the program's arguments take them, widened for the calls that want
// UTF-16. Every descriptor is in binary mode: the image and what is printed are the bytes written.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace {

// errno for the last failed system call, so that messages give the C library's reason.
void set_errno_from_last_error() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: errno = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: errno = ENOMEM; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_DIRECTORY: errno = ENOTDIR; break;
    default: errno = EIO; break;
    }
}

// A name in UTF-16 into a buffer of `room` characters; false when it does not fit.
bool widen(const char* name, wchar_t* out, int room) {
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, out, room) > 0) return true;
    errno = ENAMETOOLONG;
    return false;
}

constexpr int WIDE_ROOM = 32768;  // the longest path the wide calls take

struct WideName {
    std::vector<wchar_t> text = std::vector<wchar_t>(WIDE_ROOM);
    bool ok;
    explicit WideName(const char* name) : ok(widen(name, text.data(), WIDE_ROOM)) {}
    const wchar_t* c_str() const { return text.data(); }
};

bool handle_identity(HANDLE h, FileIdentity& out) {
    out = FileIdentity{};
    switch (GetFileType(h)) {
    case FILE_TYPE_CHAR: out.kind = FileKind::CharDevice; return true;
    case FILE_TYPE_PIPE: out.kind = FileKind::Other; return true;
    case FILE_TYPE_DISK: break;
    default: out.kind = FileKind::Other; return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        set_errno_from_last_error();
        return false;
    }
    out.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
    out.volume = info.dwVolumeSerialNumber;
    out.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    out.size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    return true;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A C stream on a handle; the handle is closed when the stream cannot be made.
FILE* stream_on(HANDLE h, int flags, const char* mode) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* f = _fdopen(fd, mode);
    if (!f) _close(fd);
    return f;
}

// What a memory writer's stream fills in when it is closed.
struct MemoryTarget {
    FILE* file;
    char** data;
    size_t* size;
};
std::mutex memory_targets_lock;
std::vector<MemoryTarget> memory_targets;

// The console's interruptions wait for this while a step that must be whole is under way.
CRITICAL_SECTION& interruption_lock() {
    static CRITICAL_SECTION lock;
    static bool ready = (InitializeCriticalSection(&lock), true);
    (void)ready;
    return lock;
}
void (*interruption_cleanup)() = nullptr;

// On the thread the system starts for a Ctrl+C, Ctrl+Break or the console's closing: the
// temporary files go, then the default handler ends the process.
BOOL WINAPI on_console_event(DWORD) {
    EnterCriticalSection(&interruption_lock());
    if (interruption_cleanup) interruption_cleanup();
    LeaveCriticalSection(&interruption_lock());
    return FALSE;
}

}  // namespace

bool platform_identity(const char* name, FileIdentity& out) {
    WideName wide(name);
    if (!wide.ok) return false;
    // Backup semantics open a folder too; no access is asked for, so nothing is locked.
    HANDLE h = CreateFileW(wide.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        h = CreateFileW(wide.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return false;
    }
    bool ok = handle_identity(h, out);
    CloseHandle(h);
    return ok;
}

bool platform_stream_identity(FILE* f, FileIdentity& out) {
    intptr_t h = _get_osfhandle(_fileno(f));
    return h != -1 && handle_identity(reinterpret_cast<HANDLE>(h), out);
}

FILE* platform_open_untruncated(const char* name, FileIdentity& opened) {
    WideName wide(name);
    if (!wide.ok) return nullptr;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return nullptr;
    }
    if (!handle_identity(h, opened)) {
        CloseHandle(h);
        return nullptr;
    }
    return stream_on(h, _O_WRONLY, "wb");
}

bool platform_truncate(FILE* f) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    LARGE_INTEGER zero{};
    return std::fflush(f) == 0 && SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

FILE* platform_open_same(const char* name, const FileIdentity& expected, const char** why) {
    FILE* f = std::fopen(name, "rb");
    if (!f) {
        *why = std::strerror(errno);
        return nullptr;
    }
    FileIdentity now;
    if (!platform_stream_identity(f, now) || !now.same_file(expected)) {
        std::fclose(f);
        *why = "the file was replaced";
        return nullptr;
    }
    return f;
}

size_t platform_folder_length(const char* path) {
    size_t n = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == '/' || path[i] == '\\' || (i == 1 && path[i] == ':')) n = i + 1;
    return n;
}

std::string platform_real_folder(const std::string& folder) {
    char* full = _fullpath(nullptr, folder.c_str(), 0);
    if (!full) return std::string();
    std::string out = full;
    std::free(full);
    // A folder that is not there has no real name either.
    if (GetFileAttributesA(out.c_str()) == INVALID_FILE_ATTRIBUTES) return std::string();
    if (out.empty() || (out.back() != '\\' && out.back() != '/')) out += '\\';
    return out;
}

std::string platform_name_key(const std::string& name) {
    std::string key = name;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c == '/') c = '\\';
    }
    return key;
}

// Links are the file system's business on Windows: a name is taken as it is.
std::string platform_resolve_links(const char* name) { return name; }

bool platform_names_descriptor(const std::string&) { return false; }

FILE* platform_create_temp(char* name) {
    size_t len = std::strlen(name);
    constexpr size_t RANDOM = 6;  // the XXXXXX that end PLATFORM_TEMP_PATTERN
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static unsigned long long counter = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned long long v = (GetTickCount64() << 16) ^ (GetCurrentProcessId() * 2654435761ULL) ^ (++counter * 40503ULL);
        for (size_t i = 0; i < RANDOM; i++, v /= 36) name[len - RANDOM + i] = digits[v % 36];
        WideName wide(name);
        if (!wide.ok) return nullptr;
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            FILE* f = stream_on(h, _O_WRONLY, "wb");
            if (!f) {
                int e = errno;
                DeleteFileW(wide.c_str());
                errno = e;
            }
            return f;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            set_errno_from_last_error();
            return nullptr;
        }
    }
    errno = EEXIST;
    return nullptr;
}

// ReplaceFileW gives the new file the replaced one's attributes and security.
void platform_keep_permissions(FILE*, const FileIdentity*) {}

bool platform_replace(const char* temp, const char* target) {
    WideName from(temp), to(target);
    if (!from.ok || !to.ok) return false;
    if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return true;
    // A new name, or a file that ReplaceFileW would not take (read-only, on a file system
    // without its support): the rename that replaces.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    set_errno_from_last_error();
    return false;
}

void platform_remove(const char* name) {
    // No allocation: the console handler calls it while the main thread may hold the heap's lock.
    wchar_t wide[4096];
    if (widen(name, wide, 4096)) DeleteFileW(wide);
}

int platform_stream_open(const char* name) { return _open(name, _O_WRONLY | _O_APPEND | _O_BINARY); }

int platform_stream_standard_output() { return _dup(1); }

bool platform_stream_write(int stream, const char* data, size_t size) {
    for (size_t done = 0; done < size;) {
        unsigned chunk = static_cast<unsigned>(std::min<size_t>(size - done, 1 << 20));
        int w = _write(stream, data + done, chunk);
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

bool platform_stream_close(int stream) { return _close(stream) == 0; }

// In the user's folder for temporary files, deleted by the system when closed (also when the
// process is ended): the C library's tmpfile writes to the root of the drive, which a user may
// not.
FILE* platform_temp_stream() {
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"qrl", 0, name)) {
        set_errno_from_last_error();
        return nullptr;
    }
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        DeleteFileW(name);
        return nullptr;
    }
    return stream_on(h, _O_RDWR, "w+b");
}

// Windows has no stream on memory: a temporary file holds the bytes, which the system keeps in
// its cache for a file this small and short-lived.
FILE* platform_memory_reader(const char* data, size_t size) {
    FILE* f = platform_temp_stream();
    if (!f) return nullptr;
    if ((size && std::fwrite(data, 1, size, f) != size) || std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        int e = errno;
        std::fclose(f);
        errno = e;
        return nullptr;
    }
    return f;
}

FILE* platform_memory_writer(char** data, size_t* size) {
    FILE* f = platform_temp_stream();
    if (!f) return nullptr;
    *data = nullptr;
    *size = 0;
    std::lock_guard<std::mutex> hold(memory_targets_lock);
    memory_targets.push_back({f, data, size});
    return f;
}

int platform_memory_writer_close(FILE* f) {
    MemoryTarget target{};
    {
        std::lock_guard<std::mutex> hold(memory_targets_lock);
        auto it = std::find_if(memory_targets.begin(), memory_targets.end(),
                               [f](const MemoryTarget& t) { return t.file == f; });
        if (it == memory_targets.end()) return std::fclose(f);
        target = *it;
        memory_targets.erase(it);
    }
    bool ok = std::fflush(f) == 0 && std::fseek(f, 0, SEEK_END) == 0;
    long long end = ok ? _ftelli64(f) : -1;
    ok = ok && end >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    size_t n = ok ? static_cast<size_t>(end) : 0;
    char* bytes = static_cast<char*>(std::malloc(n + 1));
    if (bytes) {
        if (ok && n && std::fread(bytes, 1, n, f) != n) ok = false;
        bytes[ok ? n : 0] = 0;
    }
    *target.data = bytes;
    *target.size = ok && bytes ? n : 0;
    int status = std::fclose(f);
    return ok && bytes ? status : EOF;
}

FILE* platform_silent_stream(bool*) { return platform_temp_stream(); }

void platform_silent_flush(FILE* f, bool* written) {
    std::fflush(f);
    if (_ftelli64(f) > 0) {
        *written = true;
        std::fseek(f, 0, SEEK_SET);
    }
}

int32_t platform_cores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int32_t n = 0;
        for (; process; process &= process - 1) n++;
        return n;
    }
    DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return all ? static_cast<int32_t>(all) : 1;
}

void platform_prepare_standard_streams() {
    for (int fd = 0; fd <= 2; fd++) {
        if (_get_osfhandle(fd) < 0) {
            int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            if (null >= 0 && null != fd) {
                _dup2(null, fd);
                _close(null);
            }
        }
        _setmode(fd, _O_BINARY);
    }
}

void platform_on_interruption(void (*cleanup)()) {
    interruption_lock();
    interruption_cleanup = cleanup;
    // A console whose Ctrl+C the process's starter turned off (a new process group) never calls
    // the handler for it: the interruption passes by, as an ignored signal does.
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptionsHeld::InterruptionsHeld() { EnterCriticalSection(&interruption_lock()); }

InterruptionsHeld::~InterruptionsHeld() { LeaveCriticalSection(&interruption_lock()); }
