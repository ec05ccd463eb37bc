// The assembler state that every pass starts from and that every module reads.
#pragma once
#include <cstdint>
#include <cstdio>

extern int32_t pass_number;
extern bool final_pass;
extern int32_t max_passes;
extern bool first_pass_pending;
extern bool labels_stable;
extern int32_t bytes_emitted;
extern int32_t location_counter;
extern bool operand_size_32;
extern bool address_size_32;
extern char* input_name;
extern char* output_name;
extern FILE* output_file;
extern FILE* source_file;  // the source as opened; scan_input follows the current buffer
