// Output files that appear whole or not at all: each is written to a temporary file in the folder
// of the file it will replace and renamed onto it only when every output of the run is complete.
// A syntax error, a fatal error or a signal removes the temporary files and leaves earlier files
// of those names untouched.
//
// An output that is not a regular file (a terminal, /dev/null, a pipe, /dev/stdout) is written
// in place, never replaced: renaming over a device node would replace it for everyone. What goes
// to it is held in an anonymous file and written when the run's outputs are put in place, so it
// too gets all or nothing. A symbolic link to a regular file is followed, and the file it names
// is replaced; the link stays.
#pragma once
#include <cstdio>
#include <string>

#include "platform/platform.h"

struct SafeFile {
    const char* name = nullptr;  // the name as given (the caller's text), for messages
    std::string target;          // the file the rename replaces (the name, links followed)
    FILE* file = nullptr;
    int slot = -1;         // in the table of temporary names that the cleanup removes; -1: none
    int stream = -1;       // a device or pipe, written when the run is complete
    FILE* held = nullptr;  // what waits for the stream once the file is finished
};

// Creates the temporary file (or opens a device directly); false (errno set) when it cannot.
bool safe_file_create(SafeFile& f, const char* name);
// Standard output as a stream (-o -): what goes to it is held until the run is complete.
bool safe_file_create_standard_output(SafeFile& f);
// Flushes and closes the file; false (errno set) when a write failed. The temporary file stays
// until it is renamed or discarded.
bool safe_file_finish(SafeFile& f);
// Renames a finished temporary file onto its target; false (errno set) on failure.
bool safe_file_rename(SafeFile& f);
// Closes and removes the temporary file.
void safe_file_discard(SafeFile& f);

// The file a name denotes once symbolic links are followed, also when the last one dangles; a
// link into /proc (such as /dev/stdout) ends the walk there, since its target is no path.
std::string safe_file_resolve(const char* name);
// The three standard descriptors open (on /dev/null where they were closed), so that no output
// file can be given descriptor 1 or 2 and receive what is printed; and the cleanup armed for the
// signals that were not ignored when the process started.
void safe_file_prepare_process();
