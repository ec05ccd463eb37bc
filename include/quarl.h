/* quarl as a library: one call assembles a source held in memory, exactly as the command line
   would assemble a file of that name with those options, and keeps every output in memory: the
   image, the listing, the map, and the texts the command line prints on standard output and
   standard error. Nothing touches the file system. Each call is a run of its own, so calls may
   go on one after another or at the same time on different threads. */
#ifndef QUARL_H
#define QUARL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct quarl_result quarl_result;

/* Assembles the `size` bytes at `source` as if they were the file `name` names (`prog` or
   `prog.asm`, as the command line takes it: it names the source in diagnostics and the image in
   the report). `args` holds `argc` options of the command line (`-p 20`, `-X gnu`, `-Werror`,
   `-q`, `-f ihex`; `-l` and `-m` with any file name ask for the listing and the map; `-o` names the
   image in the report); with none, the run is the one-argument form. Returns null only when
   memory runs out. */
quarl_result* quarl_assemble(const char* source, size_t size, const char* name, const char* const* args, int argc);

/* The exit status the command line would return. */
int quarl_status(const quarl_result* result);
/* The outputs; `size` (may be null) receives the length. A text is also terminated by a zero
   byte. An output the run did not write (no -l, a syntax error, -Werror with a warning) is empty. */
const unsigned char* quarl_image(const quarl_result* result, size_t* size);
const char* quarl_listing(const quarl_result* result, size_t* size);
const char* quarl_map(const quarl_result* result, size_t* size);
const char* quarl_stdout(const quarl_result* result, size_t* size);
const char* quarl_stderr(const quarl_result* result, size_t* size);

void quarl_free(quarl_result* result);

#ifdef __cplusplus
}
#endif

#endif
