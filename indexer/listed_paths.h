#pragma once

// Positions of a listing's items by server path. Each slot keeps its path's
// hash beside the position, so a look-up compares text only when the hashes
// match: a table of strings compares every key its probe passes, and each of
// those comparisons reaches into another allocation. The paths themselves
// stay in the items (`items[position].serverPath`).

#include "persistence/state_records.h"

#include <QList>
#include <QStringView>
#include <cstddef>
#include <vector>

namespace quillborn::indexing {

class ListedPaths {
public:
    void reserve(qsizetype count);
    // The path of items[position] now names that position, also when an
    // earlier item had the same path.
    void insert(const QList<StoredItem>& items, qsizetype position);
    // The position the path names; -1 when no item has it.
    qsizetype find(const QList<StoredItem>& items, QStringView path) const;
    qsizetype size() const { return count_; }

    // The position of each distinct path, in no particular order.
    template <typename Visit>
    void forEachPosition(Visit&& visit) const {
        for (const Slot& slot : slots_) {
            if (slot.position != 0) {
                visit(qsizetype(slot.position - 1));
            }
        }
    }

private:
    struct Slot {
        std::size_t hash = 0;
        std::size_t position = 0;  // position + 1; 0 is empty
    };

    // The slot holding `path`, or the empty slot where it would go.
    std::size_t slotOf(const QList<StoredItem>& items, QStringView path, std::size_t hash) const;
    void grow(std::size_t capacity);

    std::vector<Slot> slots_;  // a power of two long, at most half full
    qsizetype count_ = 0;
};

}  // namespace quillborn::indexing
