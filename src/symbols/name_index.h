// A hash index from names (compared case-insensitively) to table entries, kept beside the
// label and macro trees so that lookups never walk a tree that sorted names have made a list.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/names.h"

template <typename Entry>  // Entry has a `const char* name` or `char* name`
class NameIndex {
public:
    Entry* find(const char* name) const { return find(name, name_hash(name)); }
    // h is name_hash(name): a caller that looks one name up in two tables hashes it once.
    Entry* find(const char* name, uint64_t h) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (!s.entry) return nullptr;
            if (s.hash == h && name_compare(s.entry->name, name) == 0) return s.entry;
        }
    }

    void insert(Entry* e) { insert(e, name_hash(e->name)); }
    void insert(Entry* e, uint64_t h) {  // h is name_hash(e->name)
        if ((count_ + 1) * 2 > slots_.size()) grow();
        place(e, h);
        count_++;
    }

    // Linear probing with backward-shift deletion keeps every chain unbroken without tombstones.
    void erase(Entry* e) {
        uint64_t h = name_hash(e->name);
        size_t i = h & mask_;
        while (slots_[i].entry != e) i = (i + 1) & mask_;
        for (size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
            if (!slots_[j].entry) break;
            size_t home = slots_[j].hash & mask_;
            // Move slot j into the hole at i unless its home lies cyclically in (i, j].
            bool stays = (i <= j) ? (home > i && home <= j) : (home > i || home <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
        count_--;
    }

    void clear() {
        slots_.clear();
        slots_.shrink_to_fit();
        count_ = 0;
        mask_ = 0;
    }

    bool empty() const { return count_ == 0; }

    // Visits every entry, in the order of the slots.
    template <typename Visit>
    void for_each(Visit visit) const {
        for (const Slot& s : slots_)
            if (s.entry) visit(s.entry);
    }

private:
    struct Slot {
        uint64_t hash = 0;
        Entry* entry = nullptr;
    };

    void place(Entry* e, uint64_t h) {
        size_t i = h & mask_;
        while (slots_[i].entry) i = (i + 1) & mask_;
        slots_[i] = Slot{h, e};
    }

    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        size_t cap = old.empty() ? 64 : old.size() * 2;
        slots_.assign(cap, Slot{});
        mask_ = cap - 1;
        for (const Slot& s : old)
            if (s.entry) place(s.entry, s.hash);
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
    size_t mask_ = 0;
};
