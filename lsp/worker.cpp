/*
 * Runs the assembly loop on its own thread, taking jobs from the store and handing results back to
 * it, and derives the assembler's source name from a URI.
 */
#include "worker.h"

#include <memory>

AssemblyWorker::AssemblyWorker(DocumentStore& store, Publish publish)
    : store_(store), publish_(std::move(publish)), thread_([this] { run(); }) {}

// The join waits for run, which returns only when next_job gives nothing, so the stop must come
// first.
AssemblyWorker::~AssemblyWorker() {
    store_.stop();
    thread_.join();
}

void AssemblyWorker::run() {
    while (std::optional<AssemblyJob> job = store_.next_job()) {
        auto analysis = std::make_shared<const Analysis>(analyse(job->text, source_name_of(job->uri), job->options));
        // Publishing goes through the store as a callback; it refers to this iteration's job and
        // must not be kept beyond it.
        store_.finish(*job, analysis, [&](const Analysis& a) { publish_(*job, a); });
    }
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string source_name_of(const std::string& uri) {
    std::string path = uri;
    size_t cut = path.find_first_of("?#");
    if (cut != std::string::npos) path.resize(cut);
    size_t slash = path.find_last_of('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name;
    for (size_t i = 0; i < last.size(); i++) {
        int hi, lo;
        // An incomplete or non-hex escape is copied as it stands.
        if (last[i] == '%' && i + 2 < last.size() && (hi = hex_value(last[i + 1])) >= 0 && (lo = hex_value(last[i + 2])) >= 0) {
            name.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            name.push_back(last[i]);
        }
    }
    return name.empty() ? "untitled.asm" : name;
}
