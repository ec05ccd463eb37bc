// Output files that appear whole or not at all: each is written to a temporary file in its
// folder and renamed onto its name only when the run succeeds. A syntax error, a fatal error or
// a signal removes the temporary file and leaves an earlier file of that name untouched.
#pragma once
#include <cstdio>

struct SafeFile {
    const char* name = nullptr;  // the final name (the caller's text)
    FILE* file = nullptr;
    int slot = -1;               // in the table of temporary names that the cleanup removes
};

// Creates the temporary file; false (errno set) when it cannot be created.
bool safe_file_create(SafeFile& f, const char* name);
// Closes the file and renames it onto its name; false (errno set) on failure.
bool safe_file_commit(SafeFile& f);
// Closes and removes the temporary file.
void safe_file_discard(SafeFile& f);
