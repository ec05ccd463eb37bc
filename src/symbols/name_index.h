// A hash index from names (compared case-insensitively) to table entries, kept beside the
// label and macro trees so that lookups never walk a tree that sorted names have made a list.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <new>

#include "symbols/name_key.h"
#include "symbols/slot_memory.h"

template <typename Entry>  // Entry has a `const char* name` or `char* name`
class NameIndex {
public:
    NameIndex() = default;
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;
    ~NameIndex() { std::free(slots_); }

    Entry* find(const char* name) const { return find(name, name_key(name)); }
    // k is name_key(name): a caller that looks one name up in two tables makes it once.
    Entry* find(const char* name, NameKey k) const {
        if (!slots_) return nullptr;
        uint32_t tag = tag_of(k);
        for (size_t i = tag & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (!s.entry) return nullptr;
            // The tag and the length turn away nearly every other name before its entry is read.
            if (s.tag == tag && s.length == k.length && same_name(s.entry->name, name, k.length)) return s.entry;
        }
    }

    void insert(Entry* e) { insert(e, name_key(e->name)); }
    void insert(Entry* e, NameKey k) {  // k is name_key(e->name)
        if ((count_ + 1) * 2 > capacity_) grow();
        place(e, k);
        count_++;
    }

    // Linear probing with backward-shift deletion keeps every chain unbroken without tombstones.
    void erase(Entry* e) {
        size_t i = tag_of(name_key(e->name)) & mask_;
        while (slots_[i].entry != e) i = (i + 1) & mask_;
        for (size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
            if (!slots_[j].entry) break;
            size_t h = slots_[j].tag & mask_;
            // Move slot j into the hole at i unless its home lies cyclically in (i, j].
            bool stays = (i <= j) ? (h > i && h <= j) : (h > i || h <= j);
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
    // The slot keeps the upper half of the hash, whose low bits choose the slot (so the table,
    // up to 2^32 slots, grows and loses entries without reading one), and the length, which
    // with the rest of those bits turns away nearly every other name.
    struct Slot {
        uint32_t tag = 0;
        uint32_t length = 0;
        Entry* entry = nullptr;
    };

    static uint32_t tag_of(NameKey k) { return static_cast<uint32_t>(k.hash >> 32); }

    void place(Entry* e, NameKey k) {
        place(Slot{tag_of(k), static_cast<uint32_t>(k.length), e});
    }
    void place(Slot s) {
        size_t i = s.tag & mask_;
        while (slots_[i].entry) i = (i + 1) & mask_;
        slots_[i] = s;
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
            if (old[i].entry) place(old[i]);
        std::free(old);
    }

    Slot* slots_ = nullptr;
    size_t capacity_ = 0;
    size_t count_ = 0;
    size_t mask_ = 0;
};
