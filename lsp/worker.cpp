/*
 * Runs one thread that takes a job from the store, analyses its text and hands the result back
 * through finish, together with the callback that publishes it. A failed analysis becomes a result
 * with one error and takes the same path. The loop ends when next_job gives no job.
 */
#include "worker.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "text.h"

AssemblyWorker::AssemblyWorker(DocumentStore& store, Publish publish)
    : store_(store), publish_(std::move(publish)), thread_([this] { run(); }) {}

AssemblyWorker::~AssemblyWorker() {
    // stop has to come before join: run returns only when next_job gives no job, and join waits
    // for that, an analysis in progress included.
    store_.stop();
    thread_.join();
}

namespace {

// An analysis that failed: the text with one error at its first line, so that the editor shows
// why nothing else is shown.
Analysis failed_analysis(const std::string& text, const char* why) {
    Analysis a;
    a.text = text;
    a.status = 254;
    a.diagnostics.push_back({0, SEVERITY_ERROR, valid_utf8(std::string("quarl-lsp: the analysis failed: ") + why)});
    return a;
}

}  // namespace

// Nothing that one document does stops the thread: a failure is logged and the next job taken.
void AssemblyWorker::run() {
    for (;;) {
        try {
            std::optional<AssemblyJob> job = store_.next_job();
            if (!job) return;
            std::shared_ptr<const Analysis> analysis;
            try {
                analysis = std::make_shared<const Analysis>(analyse(job->text, source_name_of(job->uri), job->options));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "quarl-lsp: the analysis of %s failed: %s\n", job->uri.c_str(), e.what());
                analysis = std::make_shared<const Analysis>(failed_analysis(job->text, e.what()));
            }
            // The callback refers to this round's job, so it must run before finish returns.
            store_.finish(*job, analysis, [&](const Analysis& a) { publish_(*job, a); });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quarl-lsp: the assembling thread: %s\n", e.what());
        } catch (...) {
            // An exception that left run would end the whole process through std::terminate.
            std::fprintf(stderr, "quarl-lsp: the assembling thread: an unknown exception\n");
        }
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
    // The cut comes first because a query may hold a slash; decoding comes last so that %2F does
    // not split the path.
    size_t cut = path.find_first_of("?#");
    if (cut != std::string::npos) path.resize(cut);
    size_t slash = path.find_last_of('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name;
    for (size_t i = 0; i < last.size(); i++) {
        int hi, lo;
        // %20 gives 2 * 16 + 0 = 32, a space; %zz, or a %2 at the end, is kept as written.
        if (last[i] == '%' && i + 2 < last.size() && (hi = hex_value(last[i + 1])) >= 0 && (lo = hex_value(last[i + 2])) >= 0) {
            name.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            name.push_back(last[i]);
        }
    }
    return name.empty() ? "untitled.asm" : name;
}
