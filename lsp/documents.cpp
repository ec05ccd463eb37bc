/*
 * Holds the open texts and passes them to a worker for assembly. A new text or new options stamp a
 * fresh generation, queue the document and restart the rest period; next_job waits that period out
 * and copies one document into a job, and finish keeps the result only while the generation still
 * matches. One mutex guards this state.
 */
#include "documents.h"

void DocumentStore::put(const std::string& uri, std::string text, int version) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Document& d = documents_[uri];
        d.text = std::move(text);
        d.version = version;
        d.generation = ++generations_;
        pending_.insert(uri);
        last_change_ = std::chrono::steady_clock::now();
    }
    wake_.notify_all();
}

void DocumentStore::close(const std::string& uri) {
    std::lock_guard<std::mutex> lock(mutex_);
    documents_.erase(uri);
    // next_job looks pending names up with at(), which would throw for a document that is gone.
    pending_.erase(uri);
}

bool DocumentStore::has(const std::string& uri) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return documents_.count(uri) != 0;
}

std::optional<DocumentView> DocumentStore::view(const std::string& uri) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = documents_.find(uri);
    if (it == documents_.end()) return std::nullopt;
    return DocumentView{it->second.text, it->second.version, it->second.analysis};
}

void DocumentStore::set_options(std::vector<std::string> options) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        options_ = std::move(options);
        for (auto& [uri, d] : documents_) {
            d.generation = ++generations_;
            pending_.insert(uri);
        }
        last_change_ = std::chrono::steady_clock::now();
    }
    wake_.notify_all();
}

std::optional<AssemblyJob> DocumentStore::next_job() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopped_ || !pending_.empty(); });
        if (stopped_) return std::nullopt;
        // Typing sends a change per key: wait until the text rests, then take the newest.
        auto rest = last_change_ + debounce_;
        if (std::chrono::steady_clock::now() < rest) {
            // Only a stop ends this wait early; a change meanwhile is seen when the loop reads
            // last_change_ again. With a debounce of 200 ms, changes at 0 and 150 ms give a job at
            // 350 ms.
            wake_.wait_until(lock, rest, [&] { return stopped_; });
            continue;
        }
        std::string uri = *pending_.begin();
        pending_.erase(pending_.begin());
        const Document& d = documents_.at(uri);
        return AssemblyJob{uri, d.text, d.version, d.generation, options_};
    }
}

bool DocumentStore::finish(const AssemblyJob& job, std::shared_ptr<const Analysis> analysis,
                           const std::function<void(const Analysis&)>& publish) {
    // Published under the lock: a newer text cannot be stored, assembled and published between
    // the check and the publication of this one.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = documents_.find(job.uri);
    // The counter serves all documents, so a text closed and opened again cannot match a job from
    // before.
    if (it == documents_.end() || it->second.generation != job.generation) return false;
    it->second.analysis = std::move(analysis);
    // `publish` runs with the mutex held and must not call back into the store, or it deadlocks.
    publish(*it->second.analysis);
    return true;
}

void DocumentStore::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}
