// What differs between POSIX systems and Windows, behind one interface: file identity, opening
// and replacing files, temporary and in-memory streams, the core count and the interruptions
// that must remove temporary files. platform_posix.cpp and platform_windows.cpp implement it, and
// a build compiles one of them; no other file of src/ calls the system for these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum class FileKind : uint8_t { Missing, Regular, Folder, CharDevice, Other };

// What a name or an open file denotes. Two identities with the same volume and index are one
// file. The permissions, owner and group are the POSIX side's, for a file that replaces it.
struct FileIdentity {
    FileKind kind = FileKind::Missing;
    uint64_t volume = 0, index = 0;
    int64_t size = 0;
    uint32_t permissions = 0, owner = 0, group = 0;
    bool same_file(const FileIdentity& o) const { return volume == o.volume && index == o.index; }
};

// The identity of the file a name denotes (links followed); false (errno set) when there is none.
bool platform_identity(const char* name, FileIdentity& out);
// The identity of an open stream; false when it cannot be had.
bool platform_stream_identity(FILE* f, FileIdentity& out);
// Opens a file for writing without truncating it (created where missing) and says what it is.
FILE* platform_open_untruncated(const char* name, FileIdentity& opened);
// Empties a file opened by platform_open_untruncated.
bool platform_truncate(FILE* f);
// Opens a name for reading only when it still denotes `expected`, without waiting (a FIFO put in
// its place); null with the reason in `why` when not.
FILE* platform_open_same(const char* name, const FileIdentity& expected, const char** why);

// The length of the folder part of a path, its last separator included (0: none).
size_t platform_folder_length(const char* path);
// A folder's absolute name, links and "." or ".." resolved; empty when it cannot be had.
std::string platform_real_folder(const std::string& folder);
// A name as its file system compares it: two names of one file give the same (Windows: case and
// slashes do not count).
std::string platform_name_key(const std::string& name);
// The file a name denotes once symbolic links are followed, also when the last one dangles.
std::string platform_resolve_links(const char* name);
// A name that stands for an open descriptor (/proc/self/fd/1 behind /dev/stdout): no path to
// put a file beside.
bool platform_names_descriptor(const std::string& name);

// A new temporary file beside a target: `name` holds the target's folder followed by
// PLATFORM_TEMP_PATTERN and receives the name made. Null (errno set) when none can be made. The
// pattern is a short fixed prefix and the random part, so that any name legal for the output is
// also legal for its temporary file.
constexpr const char PLATFORM_TEMP_PATTERN[] = ".quarlXXXXXX";
FILE* platform_create_temp(char* name);
// The replacement keeps what the replaced file had (`replaced`, or null for a new file): owner
// and permissions on POSIX systems, where a new file gets what any new file would.
void platform_keep_permissions(FILE* f, const FileIdentity* replaced);
// Puts the finished temporary file `temp` in the place of `target` in one step; false (errno set)
// on failure.
bool platform_replace(const char* temp, const char* target);
// Removes a file; safe to call from platform_on_interruption's cleanup.
void platform_remove(const char* name);

// A device or pipe written in place by descriptor: opened for appending, written whole, closed.
int platform_stream_open(const char* name);
// A descriptor of standard output of its own, for a stream that closes it.
int platform_stream_standard_output();
bool platform_stream_write(int stream, const char* data, size_t size);
bool platform_stream_close(int stream);

// An anonymous temporary file, removed when closed, opened for update in binary mode.
FILE* platform_temp_stream();
// A stream that reads `size` bytes of `data` (which outlive it); null (errno set) on failure.
FILE* platform_memory_reader(const char* data, size_t size);
// A stream into memory: once platform_memory_writer_close has closed it, *data (malloc'd, to be
// freed by the caller) and *size hold what was written.
FILE* platform_memory_writer(char** data, size_t* size);
int platform_memory_writer_close(FILE* f);
// A stream that keeps nothing of what it is given; platform_silent_flush flushes it and sets
// *written when anything reached it since the last flush.
FILE* platform_silent_stream(bool* written);
void platform_silent_flush(FILE* f, bool* written);

// The cores the process may run on (at least 1).
int32_t platform_cores();

// The standard streams ready for the run: open (on the null device where they were closed, so
// that no output file is given descriptor 1 or 2) and in binary mode, so that what is printed
// and the image on standard output are the bytes written.
void platform_prepare_standard_streams();
// Arms `cleanup` for the interruptions (signals, a console's Ctrl+C or close) that would end the
// process, except those the process ignored when it started.
void platform_on_interruption(void (*cleanup)());
// While one lives, the interruption's cleanup waits: a name is made and registered, or the
// outputs are put in place, as one step.
struct InterruptionsHeld {
    InterruptionsHeld();
    ~InterruptionsHeld();
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
    alignas(8) unsigned char saved[128];
};
