// Assemblies on several threads at once give what the same assemblies give one after the other:
// every run owns its state. Built also with ThreadSanitizer (QUARL_TSAN), which must stay silent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "outcome.h"
#include "quarl.h"

namespace {

// The job owns its source but only points to its options; those are string literals, so copies of
// a job stay valid on any thread.
struct Job {
    std::string source;
    std::vector<const char*> args;
};

// The result is read and freed on the calling thread, so no library result passes from one thread
// to another.
Outcome assemble(const Job& job) {
    return outcome_of(
        quarl_assemble(job.source.data(), job.source.size(), "t", job.args.data(), static_cast<int>(job.args.size())));
}

std::vector<Job> jobs() {
    static const char* const listing_and_map[] = {"-l", "t.lst", "-m", "t.map", "-X", "gnu"};
    static const char* const gnu_quiet[] = {"-q", "-X", "gnu", "-p", "3"};
    std::vector<std::string> sources;
    // The directory's order is unspecified, which does no harm: the list is built once, and
    // results are matched by index in that list.
    for (const auto& entry : std::filesystem::directory_iterator(QUARL_EXAMPLES_DIR))
        if (entry.path().extension() == ".asm") {
            std::ifstream in(entry.path(), std::ios::binary);
            sources.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    // Labels that move, warnings, a macro, a syntax error, a program that never settles.
    std::string forward;
    // Every jump lies more than 127 bytes before its label: between JMP l299 and l299 stand 299
    // NOPs, and for a lower label each NOP lost is outweighed by a later jump. No short form can
    // reach, so sizes and labels shift between passes.
    for (int i = 0; i < 300; i++)
        forward += "JMP l" + std::to_string(i) + "\nDB " + std::to_string(i % 7) + " DUP (90h)\n";
    for (int i = 0; i < 300; i++) forward += "l" + std::to_string(i) + ": NOP\n";
    sources.push_back(forward);
    sources.push_back("N EQU 300\nDB N, x\nMOV AX,[ESI*3]\n");
    sources.push_back("DB 1\nDB )\n");
    sources.push_back(".OFFSET a+1\na DB 0\n");
    std::vector<Job> all;
    for (const std::string& s : sources) {
        all.push_back({s, {}});
        all.push_back({s, {std::begin(listing_and_map), std::end(listing_and_map)}});
        all.push_back({s, {std::begin(gnu_quiet), std::end(gnu_quiet)}});
    }
    return all;
}

TEST(Threads, ManyRunsAtOnceGiveWhatOneAfterAnotherGive) {
    const std::vector<Job> all = jobs();
    // The four sources written above give 12 jobs, so passing 20 takes at least three example
    // files (21 jobs); a directory without examples fails here.
    ASSERT_GT(all.size(), 20u);
    std::vector<Outcome> expected;
    // Filled before any thread starts and only read afterwards, so the threads share it without a
    // lock.
    for (const Job& j : all) expected.push_back(assemble(j));
    constexpr int THREADS = 8, ROUNDS = 3;
    // Each thread writes only its own element, so the counters need no lock.
    std::vector<int> mismatches(THREADS, 0);
    std::vector<std::thread> threads;
    // The loop variable is captured by value, because it changes while the threads run.
    for (int t = 0; t < THREADS; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; round++)
                for (size_t k = 0; k < all.size(); k++) {
                    // Each thread and round starts elsewhere, so different jobs overlap: in round
                    // 0 thread 0 takes 0, 7, 14 and thread 1 takes 5, 12, 19, modulo the job
                    // count.
                    size_t i = (k * 7 + static_cast<size_t>(t) * 5 + static_cast<size_t>(round)) % all.size();
                    if (!(assemble(all[i]) == expected[i])) mismatches[t]++;
                }
        });
    // All threads must be joined before their counters are read.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < THREADS; t++) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
