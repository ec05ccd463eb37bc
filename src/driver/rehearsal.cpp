#include "driver/rehearsal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/state.h"
#include "encode/emit.h"

bool rehearsing = false;

namespace {

struct NotedWarning {
    uint64_t at;  // bytes put out before it
    MessageId id;
    bool has_text;
    char text;  // the only final-pass warning with a text names one character
    int32_t line;
};

// A pass with more warnings than this is not worth keeping: the final pass runs instead, so
// memory stays bounded whatever the source holds.
constexpr size_t MAX_NOTED = 1 << 16;
// Nor is a pass with more bytes than this: a long output costs more to write twice than the
// final pass costs to run, and a pass that ends in a syntax error or moves a label would have
// kept it for nothing (DQ 2000000000 DUP (0) on a line before a bad one is 16 GB of waste).
constexpr uint64_t MAX_KEPT = 64 << 20;

FILE* bytes_file = nullptr;  // anonymous, removed when closed
bool bytes_file_tried = false;
bool failed = false;
bool text_changes = false;
uint64_t written = 0;
std::vector<NotedWarning> warnings;
std::string echoes;

constexpr size_t BLOCK = 1 << 16;
uint8_t block[BLOCK];
size_t block_used = 0;

void drain() {
    if (block_used == 0 || failed) return;
    if (std::fwrite(block, 1, block_used, bytes_file) != block_used) failed = true;
    block_used = 0;
}

}  // namespace

void rehearsal_begin() {
    if (!bytes_file_tried) {
        bytes_file_tried = true;
        bytes_file = std::tmpfile();
    }
    failed = !bytes_file;
    if (!failed && std::fseek(bytes_file, 0, SEEK_SET) != 0) failed = true;
    written = 0;
    block_used = 0;
    warnings.clear();
    echoes.clear();
    rehearsing = !failed;
}

void rehearsal_write(const uint8_t* bytes, size_t n) {
    if (failed) return;
    written += n;
    if (written > MAX_KEPT) {
        failed = true;
        rehearsing = false;
        return;
    }
    if (block_used + n > BLOCK) {
        drain();
        if (n > BLOCK) {
            if (!failed && std::fwrite(bytes, 1, n, bytes_file) != n) failed = true;
            return;
        }
    }
    std::memcpy(block + block_used, bytes, n);
    block_used += n;
}

void rehearsal_warning(MessageId id, const char* text, int32_t line) {
    if (warnings.size() == MAX_NOTED) {
        failed = true;
        rehearsing = false;
        return;
    }
    warnings.push_back(NotedWarning{written, id, text != nullptr, text ? text[0] : '\0', line});
}

void rehearsal_echo(char c) { echoes.push_back(c); }

void rehearsal_text_changes() { text_changes = true; }

bool rehearsal_stands_in() {
    drain();
    if (failed || (pass_number == 1 && text_changes)) return false;
    return std::fflush(bytes_file) == 0 && std::fseek(bytes_file, 0, SEEK_SET) == 0;
}

void rehearsal_perform() {
    rehearsing = false;
    pass_number++;
    final_pass = true;
    uint64_t copied = 0;
    static uint8_t buf[BLOCK];
    auto copy_to = [&](uint64_t upto) {
        while (copied < upto) {
            size_t want = upto - copied < BLOCK ? static_cast<size_t>(upto - copied) : BLOCK;
            size_t got = std::fread(buf, 1, want, bytes_file);
            if (got == 0) fatal(MSG_IO_ERROR, "output file write");
            output_write(buf, got);
            copied += got;
        }
    };
    for (const NotedWarning& w : warnings) {
        copy_to(w.at);
        char text[2] = {w.text, 0};
        warn(w.id, w.has_text ? text : nullptr, w.line);
    }
    copy_to(written);
    if (!echoes.empty()) std::fwrite(echoes.data(), 1, echoes.size(), stdout);
}

void rehearsal_release() {
    if (bytes_file) std::fclose(bytes_file);
    bytes_file = nullptr;
    bytes_file_tried = false;
    std::vector<NotedWarning>().swap(warnings);
    std::string().swap(echoes);
}
