#include "driver/parallel_reading.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/exit_status.h"
#include "diag/diag.h"
#include "driver/driver.h"
#include "driver/run.h"
#include "encode/emit.h"
#include "output/pass_output.h"
#include "parse/notes.h"
#include "parse/parser.h"
#include "platform/platform.h"
#include "scan/buffers.h"
#include "scan/prescan.h"
#include "scan/scanner.h"
#include "symbols/labels.h"
#include "symbols/macros.h"

namespace {

// A sanitizer's allocator keeps memory per thread (parallel_cores).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define QUARL_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define QUARL_SANITIZED_ALLOCATOR 1
#endif
#endif
// The text read ahead of the walk stays within this, whatever the thread count (twelve chunks of
// the usual size, two for each of six threads): a large source is read in about the memory of a
// small one, and the walk on the main thread keeps up with no more (on a 1M-line program more
// threads measured no faster, and each holds memory of its own).
constexpr size_t READ_AHEAD_BYTES = size_t{768} << 10;

// The macros that the lines up to a chunk's end define, as the prescan finds them (a list per
// chunk that has any), and the default sizes they leave: the reading of the chunk after starts
// from them. The thread that reads a chunk prescans it, once the chunk before is prescanned.
struct Prescan {
    using Definitions = std::shared_ptr<const std::vector<PrescannedEqu>>;
    std::vector<Definitions> macros;
    bool size_32 = false;
    bool ready = false;  // under the reading's lock
};

struct Chunk {
    long offset = 0;  // of its first byte in the source
    // A line end that stands for the end of the line before, then the chunk's bytes, which end
    // with a line end unless the chunk is the last.
    std::vector<char> text;
    size_t line_ends = 0;  // in the chunk's bytes
    bool first = false, last = false;
    // What the lines before it leave (the chunk is read from it, once ready), and what they and
    // the chunk's leave.
    std::shared_ptr<Prescan> before, after;

    bool done = false;        // the reading is over (under the reading's lock)
    size_t reader = 0;        // the thread that reads it
    bool read_whole = false;  // and met nothing that its notes cannot stand for
    NotesSegment notes;
    MacroLookups lookups;
};

// The chunk's reading stands for the text's when it ran to the end of the chunk and left the
// scanner as a line's start finds it: no EQU text still to come from the next line, no macro's
// text open, every line end a token, no end marker, and no EQU name after a line's first token
// (which the walk's EQU could not tell).
bool ended_cleanly(Context& cx, const Chunk& c) {
    return cx.scan->scan_mode == SCAN_NORMAL && cx.buffers->macro_depth == 0 && cx.echoed_line_ends == 0 &&
           !cx.buffers->source_at_end_marker && !macros_change_first_pass_text(cx) &&
           cx.line_number == static_cast<int32_t>(2 + c.line_ends) && !cx.notes->gave_up();
}

// On a thread of the reading: a run of the thread's own scans and parses the chunk into notes.
// A chunk read whole leaves the run as a line's start finds it, so the thread's next chunk is
// read by the same run (its buffers and stores serve again, and the thread's memory stays as
// it was after its first chunk); after any other the run goes.
void read_chunk(Chunk& c, std::unique_ptr<Run>& kept, NotesSegment&& storage) {
    bool again = kept != nullptr;
    if (!again) kept = std::make_unique<Run>();
    Run& run = *kept;
    Context& cx = run.cx;
    bool written = false;
    // The reading prints nothing: a chunk that would have is read again by the parser.
    FILE* sink = platform_silent_stream(&written);
    FILE* in = platform_memory_reader(c.text.data(), c.text.size());
    bool whole = false;
    if (sink && in) {
        cx.out = cx.err = sink;
        scanner_attach(cx, in, "");
        if (again) scanner_restart(cx, in);
        cx.pass_number = 1;
        scanner_begin_pass(cx);
        labels_begin_pass(cx);
        emit_begin_pass(cx);
        output_begin_pass(cx, OUTPUT_DISCARD, nullptr);
        set_default_size(cx, c.before->size_32);
        for (const Prescan::Definitions& list : c.before->macros)
            for (const PrescannedEqu& m : *list) macro_define(cx, m.name.c_str(), m.text.c_str(), false);
        platform_silent_flush(sink, &written);
        written = false;  // a name defined twice said so: the walk's EQU says it where it is
        run.macros.lookups = &c.lookups;
        run.notes.arm_reading(c.first, std::move(storage));
        try {
            parse_chunk(cx);
            run.notes.end_of_reading(cx, c.last);
            platform_silent_flush(sink, &written);
            whole = !written && ended_cleanly(cx, c);
        } catch (const RunEnd&) {
        }
        run.macros.lookups = nullptr;
    }
    c.notes = run.notes.take_segment();
    c.read_whole = whole;
    try {
        scanner_attach(cx, nullptr, nullptr);
        label_release_all(cx, false);
        macro_release_all(cx);
        if (!whole || c.last) {
            scanner_release(cx);
            output_release(cx);
            kept.reset();
        }
    } catch (const RunEnd&) {
        c.read_whole = false;
        kept.reset();
    }
    if (in) std::fclose(in);
    if (sink) std::fclose(sink);
}

// One of the spare stores, or a new one.
template <class T>
T take(std::vector<T>& spares) {
    if (spares.empty()) return T();
    T t = std::move(spares.back());
    spares.pop_back();
    return t;
}

// Cuts the source into chunks in order, as the walk asks for them, and has a pool of threads
// prescan and read them, two chunks per thread ahead of the walk. The chunks go to the threads in
// turn, so that a source of a few chunks per thread keeps every thread as busy (and as large in
// memory) as a source of many. The walk takes over the notes of the chunks the later passes
// keep; everything else a thread made goes back to it, for its next chunk.
class Reading {
    // A chunk's notes and lookups as its reading thread made them, for that thread to free.
    struct Spent {
        NotesSegment notes;
        MacroLookups lookups;
    };

public:
    Reading(FILE* source, int32_t threads, size_t chunk_bytes)
        : source_(source), chunk_bytes_(chunk_bytes),
          ahead_(std::max<size_t>(2, std::min<size_t>(2 * static_cast<size_t>(threads),
                                                      READ_AHEAD_BYTES / chunk_bytes))),
          // Two chunks in flight for each thread: one it reads, one cut for it to read next.
          jobs_(std::min(static_cast<size_t>(threads), std::max<size_t>(1, ahead_ / 2))), wanted_(jobs_.size()),
          spent_(jobs_.size()) {
        for (size_t i = 0; i < jobs_.size(); i++) workers_.emplace_back([this, i] { work(i); });
    }
    ~Reading() { stop(); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    // The next chunk, read; null when the source could not be read (at offset()).
    std::unique_ptr<Chunk> next() {
        fill();
        if (window_.empty()) return nullptr;
        std::unique_ptr<Chunk> c = std::move(window_.front());
        window_.pop_front();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [&] { return c->done; });
        }
        spare_texts_.push_back(std::move(c->text));
        return c;
    }
    long offset() const { return offset_; }
    // The walk is done with the chunk: its lookups, and its notes unless the later passes keep
    // them, go back to the thread that read it, whose next chunk takes their room (so that each
    // thread frees what it allocated, and chunk after chunk nothing is allocated anew).
    void recycle(Chunk& c) {
        std::lock_guard<std::mutex> lock(mutex_);
        spent_[c.reader].push_back(Spent{std::move(c.notes), std::move(c.lookups)});
    }

    // Waits for the threads; the chunks not yet read are dropped.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::deque<Chunk*>& j : jobs_) j.clear();
            stopping_ = true;
        }
        for (std::condition_variable& w : wanted_) w.notify_all();
        prescanned_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
        window_.clear();
        spent_.clear();
    }

private:
    void work(size_t me) {
        std::deque<Chunk*>& jobs = jobs_[me];
        std::condition_variable& wanted = wanted_[me];
        std::unique_ptr<Run> run;
        for (;;) {
            Chunk* c;
            Spent spent;  // the room of a chunk this thread read before, or none
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wanted.wait(lock, [&] { return stopping_ || !jobs.empty(); });
                if (jobs.empty()) return;
                c = jobs.front();
                jobs.pop_front();
                spent = take(spent_[me]);
            }
            NotesSegment storage = std::move(spent.notes);
            c->lookups = std::move(spent.lookups);
            c->lookups.lookups.clear();
            c->lookups.names.clear();
            if (prescan_chunk(*c))
                read_chunk(*c, run, std::move(storage));
            else
                c->read_whole = false;  // stopped
            {
                std::lock_guard<std::mutex> lock(mutex_);
                c->done = true;
            }
            done_.notify_all();
        }
    }

    // Prescans the chunk, waits for the prescan of the chunks before, and passes on what the
    // chunk's lines leave; false when the reading stops first.
    bool prescan_chunk(Chunk& c) {
        Prescanned found = prescan(c.text.data() + 1, c.text.size() - 1);
        c.line_ends = found.line_ends;
        auto own = std::make_shared<const std::vector<PrescannedEqu>>(std::move(found.definitions));
        std::unique_lock<std::mutex> lock(mutex_);
        prescanned_.wait(lock, [&] { return stopping_ || c.before->ready; });
        if (stopping_) return false;
        c.after->macros = c.before->macros;
        if (!own->empty()) c.after->macros.push_back(std::move(own));
        c.after->size_32 = found.size_32 < 0 ? c.before->size_32 : found.size_32 == 1;
        c.after->ready = true;
        lock.unlock();
        prescanned_.notify_all();
        return true;
    }

    void fill() {
        while (!ended_ && window_.size() < ahead_) {
            std::unique_ptr<Chunk> c = cut();
            if (!c) {
                ended_ = true;
                break;
            }
            Chunk* job = c.get();
            window_.push_back(std::move(c));
            size_t to = cut_count_++ % jobs_.size();
            job->reader = to;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                jobs_[to].push_back(job);
            }
            wanted_[to].notify_one();
        }
    }

    // The next chunk's text: about chunk_bytes_, up to its last line end (a line longer than that
    // goes whole into one chunk); the rest of the text at its end. Null after the last chunk, or
    // when the source cannot be read.
    std::unique_ptr<Chunk> cut() {
        if (at_end_) return nullptr;
        auto c = std::make_unique<Chunk>();
        c->offset = offset_;
        c->first = offset_ == 0;
        c->text = take(spare_texts_);
        c->text.clear();
        c->text.reserve(std::max(2 * chunk_bytes_, carry_.size()) + 1);
        c->text.resize(1 + carry_.size());
        c->text[0] = '\n';
        if (!carry_.empty()) std::memcpy(c->text.data() + 1, carry_.data(), carry_.size());
        carry_.clear();
        size_t cut_at = 0;  // after the chunk's last line end, in text
        for (;;) {
            if (c->text.size() - 1 >= chunk_bytes_) {
                auto last = std::find(c->text.rbegin(), c->text.rend() - 1, '\n');
                if (last != c->text.rend() - 1) {
                    cut_at = static_cast<size_t>(c->text.rend() - last);
                    break;
                }
            }
            size_t had = c->text.size();
            c->text.resize(had + chunk_bytes_);
            size_t got = std::fread(c->text.data() + had, 1, chunk_bytes_, source_);
            c->text.resize(had + got);
            if (got < chunk_bytes_) {
                if (std::ferror(source_)) return nullptr;
                at_end_ = true;
                c->last = true;
                cut_at = c->text.size();
                break;
            }
        }
        carry_.assign(c->text.begin() + static_cast<long>(cut_at), c->text.end());
        c->text.resize(cut_at);
        c->before = prescanned_to_;
        c->after = prescanned_to_ = std::make_shared<Prescan>();
        offset_ += static_cast<long>(c->text.size() - 1);
        return c;
    }

    FILE* source_;
    size_t chunk_bytes_;
    size_t ahead_;  // chunks cut before the walk reaches them
    long offset_ = 0;
    std::vector<char> carry_;  // what the last chunk cut left after its last line end
    // What the chunks cut so far leave, once prescanned (before the first: nothing).
    std::shared_ptr<Prescan> prescanned_to_ = [] {
        auto none = std::make_shared<Prescan>();
        none->ready = true;
        return none;
    }();

    bool at_end_ = false;
    bool ended_ = false;
    std::deque<std::unique_ptr<Chunk>> window_;  // cut, in order, not yet walked

    std::mutex mutex_;
    std::condition_variable done_;
    std::condition_variable prescanned_;  // a chunk's prescan is passed on
    std::vector<std::deque<Chunk*>> jobs_;  // per thread
    std::vector<std::condition_variable> wanted_;  // per thread: a chunk is there for it
    std::vector<std::vector<Spent>> spent_;  // per thread: the room of its chunks, for it to reuse
    std::vector<std::vector<char>> spare_texts_;  // the walk's side: text buffers to be used again
    size_t cut_count_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// The line a lookup was made on, counted from the chunk's first line (its reading counts the
// line end in front as line 1).
size_t line_of(const MacroLookups::Lookup& l) { return static_cast<size_t>(l.line - 2); }

// The run's macro table reads the name as the chunk's reading did.
bool reads_alike(Context& cx, const MacroLookups& r, const MacroLookups::Lookup& l) {
    const Macro* m = macro_find(cx, r.names.data() + l.name);
    if (l.text < 0) return m == nullptr;
    return m && m->text_length == l.text_length && std::memcmp(m->text, r.names.data() + l.text, l.text_length) == 0;
}

// Where the chunk's line `line` starts in the source, read again from the chunk's start; -1
// when the source cannot be read.
long line_start(FILE* source, const Chunk& c, size_t line) {
    if (std::fseek(source, c.offset, SEEK_SET) != 0) return -1;
    long at = c.offset;
    for (size_t seen = 0; seen < line;) {
        int ch = std::getc(source);
        if (ch == EOF) return -1;
        at++;
        if (ch == '\n') seen++;
    }
    return at;
}

bool worth_reading_in_parallel(Context& cx) {
#if defined(__EMSCRIPTEN__)
    (void)cx;
    return false;  // the WebAssembly build has no threads
#else
    const DriverState& d = *cx.driver;
    return d.threads > 1 && cx.notes->allowed() && d.source_file && d.source_size >= 0 &&
           static_cast<size_t>(d.source_size) >= d.parallel.min_bytes && d.parallel.chunk_bytes > 0;
#endif
}

}  // namespace

int32_t parallel_cores() {
#if defined(QUARL_SANITIZED_ALLOCATOR) || defined(__EMSCRIPTEN__)
    // A sanitizer's allocator keeps memory per thread, which a run of many chunks then holds:
    // such a build takes one thread for -j 0 (its checks give -j a number). The
    // WebAssembly build has no threads.
    return 1;
#else
    return platform_cores();
#endif
}

int32_t reading_threads_for_cores(int32_t cores) {
    // The walk takes a core of its own: on four cores three reading threads measured faster than
    // four. Two cores still read on two (the walk needs less than half of a core's time), and
    // more than six do not keep up with the walk any better.
    if (cores <= 1) return 1;
    return std::clamp(cores - 1, 2, 6);
}

bool parallel_first_pass(Context& cx) {
    if (!worth_reading_in_parallel(cx)) return false;
    DriverState& d = *cx.driver;
    // A thread for every eight chunks of the text at most (two at least, unless the text is one
    // chunk): each holds memory of its own (its run, two chunks in flight), about 0.7 MiB, and
    // on a source of a megabyte or two more threads measured no faster.
    auto chunks = static_cast<size_t>(d.source_size) / d.parallel.chunk_bytes + 1;
    size_t threads = std::min({static_cast<size_t>(d.threads), std::max<size_t>(2, chunks / 8), chunks});
    Reading reading(d.source_file, static_cast<int32_t>(threads), d.parallel.chunk_bytes);
    NotesWalk w;
    w.start(0);
    bool keeping = false;
    long resume_at = -1;  // where the parser takes over
    for (;;) {
        std::unique_ptr<Chunk> c = reading.next();
        if (!c) {
            resume_at = reading.offset();
            break;
        }
        // The chunk was read as the text reads from its start: whole, and with the default sizes
        // the run has there.
        if (!c->read_whole || c->before->size_32 != default_operand_32(cx)) {
            resume_at = c->offset;
            break;
        }
        // The later passes walk the notes from the first chunk the labels have moved by, as a
        // pass that parses notes from the first line end after they move.
        bool keep = keeping || !cx.labels->labels_stable;
        cx.notes->share_shapes(c->notes, c->reader);
        const NotesSegment* seg = &c->notes;
        if (keep)
            if (const NotesSegment* kept = cx.notes->keep(std::move(c->notes), cx.line_number)) seg = kept;
        NoteShapes shapes = cx.notes->shapes_of(*seg);
        const std::vector<MacroLookups::Lookup>& lookups = c->lookups.lookups;
        size_t k = 0;
        bool ended = false;
        while (resume_at < 0) {
            size_t upto = k < lookups.size() ? line_of(lookups[k]) : SIZE_MAX;
            if (!Notes::walk_lines(cx, w, *seg, shapes, upto - w.lines)) {
                ended = true;
                break;
            }
            if (k == lookups.size()) break;
            for (; k < lookups.size() && line_of(lookups[k]) == upto; k++)
                if (!reads_alike(cx, c->lookups, lookups[k])) {
                    resume_at = line_start(d.source_file, *c, upto);
                    if (resume_at < 0) fatal(cx, MSG_IO_ERROR, "reading the source");
                }
        }
        if (resume_at >= 0) break;
        keeping = keep;
        w.next_segment();
        reading.recycle(*c);
        if (ended || c->last) break;
    }
    reading.stop();
    if (resume_at < 0) {
        pass_done(cx, w.line_read);
        return true;
    }
    // The parser reads on from the start of the line where the notes stop standing for the
    // text; the later passes parse, and note, as after a pass that parsed.
    cx.notes->discard();
    if (std::fseek(d.source_file, resume_at, SEEK_SET) != 0) fatal(cx, MSG_IO_ERROR, "reading the source");
    if (resume_at == 0) return false;
    parse_rest(cx, w.line_read);
    return true;
}
