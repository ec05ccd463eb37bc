#pragma once

// The process exit status for a run that reached its report.
int assemble_file(const char* name);
bool open_files(const char* name);
void start_pass(bool is_final);
void print_report();
void close_files();
