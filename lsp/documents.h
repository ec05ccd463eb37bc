// The open documents, shared by the main thread (which reads the client's messages) and the
// assembling worker. Every open or change bumps the document's generation; an analysis is kept
// only when it is of the generation that is current when it ends, so a change that arrives while
// a text is being assembled makes that result stale and it is dropped.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <functional>

#include "analysis.h"

struct DocumentView {
    std::string text;
    int version = 0;
    std::shared_ptr<const Analysis> analysis;  // of an earlier text while the newest is assembled
};

struct AssemblyJob {
    std::string uri, text;
    int version = 0;
    uint64_t generation = 0;
    std::vector<std::string> options;
};

class DocumentStore {
public:
    explicit DocumentStore(std::chrono::milliseconds debounce) : debounce_(debounce) {}

    // Both queue the newest text for assembly.
    void put(const std::string& uri, std::string text, int version);
    void close(const std::string& uri);
    bool has(const std::string& uri) const;
    std::optional<DocumentView> view(const std::string& uri) const;
    // The client's options of the command line; every document is assembled again with them.
    void set_options(std::vector<std::string> options);

    // The worker's side: waits for a text that has not changed for the debounce time (nullopt
    // once stopped), and offers its result, which is kept and published only while current.
    std::optional<AssemblyJob> next_job();
    bool finish(const AssemblyJob& job, std::shared_ptr<const Analysis> analysis,
                const std::function<void(const Analysis&)>& publish);
    void stop();

private:
    struct Document {
        std::string text;
        int version = 0;
        uint64_t generation = 0;
        std::shared_ptr<const Analysis> analysis;
    };
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, Document> documents_;
    std::set<std::string> pending_;
    std::chrono::steady_clock::time_point last_change_;
    std::chrono::milliseconds debounce_;
    std::vector<std::string> options_;
    uint64_t generations_ = 0;
    bool stopped_ = false;
};
