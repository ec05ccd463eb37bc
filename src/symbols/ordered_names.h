// The names of the label table in their order, for finding where a new entry attaches to the
// tree: its neighbours in that order. Kept in short sorted blocks, with the first eight bytes of
// every key beside its entry, so that a search touches few cache lines even when names come in
// random order (a node-based ordered set would miss the cache at every level).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

template <typename Entry>  // Entry has `const char* key` or `char* key`: the upper-cased name
class OrderedNames {
public:
    struct Place {
        size_t block, index;
    };

    // The first place whose key is not less than key.
    Place lower_bound(const char* key) const {
        Item probe{prefix_of(key), nullptr};
        size_t lo = 0, hi = blocks_.size();
        while (lo < hi) {  // the first block whose last key is not less than key
            size_t mid = (lo + hi) / 2;
            if (less(blocks_[mid].back(), probe, key))
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == blocks_.size()) return Place{lo, 0};
        const std::vector<Item>& b = blocks_[lo];
        auto it = std::lower_bound(b.begin(), b.end(), probe,
                                   [&](const Item& a, const Item& p) { return less(a, p, key); });
        return Place{lo, static_cast<size_t>(it - b.begin())};
    }

    bool at_end(Place p) const { return p.block == blocks_.size(); }
    Entry* at(Place p) const { return blocks_[p.block][p.index].entry; }
    // The entry just before the place, or null.
    Entry* before(Place p) const {
        if (p.index > 0) return blocks_[p.block][p.index - 1].entry;
        if (p.block == 0) return nullptr;
        return blocks_[p.block - 1].back().entry;
    }

    void insert(Place p, Entry* e) {
        Item item{prefix_of(e->key), e};
        if (blocks_.empty()) {
            blocks_.emplace_back();
            blocks_.back().reserve(BLOCK);
            p = Place{0, 0};
        } else if (p.block == blocks_.size()) {
            p = Place{blocks_.size() - 1, blocks_.back().size()};
        }
        std::vector<Item>& b = blocks_[p.block];
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(p.index), item);
        if (b.size() == BLOCK) {  // split in halves
            std::vector<Item> upper(b.begin() + BLOCK / 2, b.end());
            b.resize(BLOCK / 2);
            upper.reserve(BLOCK);
            blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(p.block) + 1, std::move(upper));
        }
    }

    void erase(Entry* e) {
        Place p = lower_bound(e->key);
        std::vector<Item>& b = blocks_[p.block];
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(p.index));
        if (b.empty()) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(p.block));
    }

    void clear() { std::vector<std::vector<Item>>().swap(blocks_); }

private:
    static constexpr size_t BLOCK = 128;

    struct Item {
        uint64_t prefix;  // the first eight bytes of the key, most significant first
        Entry* entry;
    };

    static uint64_t prefix_of(const char* key) {
        uint64_t p = 0;
        for (int i = 0; i < 8 && key[i]; i++) p |= static_cast<uint64_t>(static_cast<uint8_t>(key[i])) << (56 - 8 * i);
        return p;
    }

    // Keys compare as strings; the prefixes decide unless they are equal.
    static bool less(const Item& a, const Item& probe, const char* key) {
        if (a.prefix != probe.prefix) return a.prefix < probe.prefix;
        return std::strcmp(a.entry->key, key) < 0;
    }

    std::vector<std::vector<Item>> blocks_;
};
