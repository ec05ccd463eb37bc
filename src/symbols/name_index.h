// A hash index from names (compared case-insensitively) to table entries, kept beside the
// label and macro trees so that lookups never walk a tree that sorted names have made a list.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/names.h"
#include "symbols/slot_memory.h"

template <typename Entry>  // Entry has a `const char* name` or `char* name`
class NameIndex {
public:
    NameIndex() = default;
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;
    ~NameIndex() { std::free(slots_); }

    Entry* find(const char* name) const { return find(name, name_hash(name)); }
    // h is name_hash(name): a caller that looks one name up in two tables hashes it once.
    Entry* find(const char* name, uint64_t h) const {
        if (!slots_) return nullptr;
        for (size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (!s.entry) return nullptr;
            if (s.hash == h && name_compare(s.entry->name, name) == 0) return s.entry;
        }
    }

    void insert(Entry* e) { insert(e, name_hash(e->name)); }
    void insert(Entry* e, uint64_t h) {  // h is name_hash(e->name)
        if ((count_ + 1) * 2 > capacity_) grow();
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
        std::free(slots_);
        slots_ = nullptr;
        count_ = capacity_ = 0;
        mask_ = 0;
    }

    bool empty() const { return count_ == 0; }

    // Visits every entry, in the order of the slots.
    template <typename Visit>
    void for_each(Visit visit) const {
        for (size_t i = 0; i < capacity_; i++)
            if (slots_[i].entry) visit(slots_[i].entry);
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

    // A free slot is all zero bits (no entry), so fresh memory is an empty table.
    void grow() {
        Slot* old = slots_;
        size_t old_capacity = capacity_;
        size_t cap = old ? old_capacity * 2 : 64;
        slots_ = static_cast<Slot*>(slot_memory(cap * sizeof(Slot)));
        if (!slots_) {
            slots_ = old;
            throw std::bad_alloc();
        }
        capacity_ = cap;
        mask_ = cap - 1;
        for (size_t i = 0; i < old_capacity; i++)
            if (old[i].entry) place(old[i].entry, old[i].hash);
        std::free(old);
    }

    Slot* slots_ = nullptr;
    size_t capacity_ = 0;
    size_t count_ = 0;
    size_t mask_ = 0;
};
