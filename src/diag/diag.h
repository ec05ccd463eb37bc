// Every warning, fatal error and syntax error goes through here.
#pragma once
#include <cstdint>

enum MessageId : int {
    MSG_CONST8_RANGE,
    MSG_CONST16_RANGE,
    MSG_BAD_SCALE,
    MSG_ESP_INDEX,
    MSG_NEED_ST0,
    MSG_BAD_ST_INDEX,
    MSG_DIV_ZERO,
    MSG_NEGATIVE_DUP,
    MSG_ILLEGAL_INPUT,
    MSG_UNTERMINATED_STRING,
    MSG_ALLOC_FAILURE,
    MSG_UNRESOLVED,
    MSG_ALREADY_DEFINED,
    MSG_RECURSIVE_MACRO,
    MSG_MACRO_STACK_OVERFLOW,
    MSG_IO_ERROR,
    MSG_OPEN_INPUT,
    MSG_OPEN_OUTPUT,
};

extern const char* const message_table[18];

extern int32_t warning_count;
extern int32_t last_warning_line;

// text may be null; line 0 means "no line".
void warn(MessageId id, const char* text, int32_t line);
void warn_first_pass(MessageId id, const char* text);
void warn_final_pass(MessageId id, const char* text);
[[noreturn]] void fatal(MessageId id, const char* detail);
[[noreturn]] void syntax_error();

// Exit statuses of the process.
constexpr int EXIT_USAGE_OR_SYNTAX = -1;
constexpr int EXIT_FATAL = -2;
constexpr int EXIT_BUFFER_LAYER = 1;
