/*
 * Maps server paths to item positions with an open-addressing hash table that probes linearly.
 * Inserting and finding both go through one probe that ends at the path's slot or at the first
 * empty one. The table doubles before it passes half full, so a probe meets an empty slot.
 */
#include "indexer/listed_paths.h"

#include <QHash>

namespace quillborn::indexing {

namespace {

std::size_t hashOf(QStringView path) {
    return qHash(path, 0);
}

}  // namespace

void ListedPaths::reserve(qsizetype count) {
    std::size_t capacity = 16;
    // Twice the count keeps the table at most half full: 5000 items need 10000 slots, so 16
    // doubles up to 16384.
    while (capacity < std::size_t(count) * 2) {
        capacity *= 2;
    }
    if (capacity > slots_.size()) {
        grow(capacity);
    }
}

void ListedPaths::insert(const QList<StoredItem>& items, qsizetype position) {
    // Grown before the probe, since growing moves slots. With 16 slots, eight paths fit; the next
    // insert makes 18 > 16 and doubles to 32.
    if (std::size_t(count_ + 1) * 2 > slots_.size()) {
        grow(slots_.empty() ? 16 : slots_.size() * 2);
    }
    const QString& path = items.at(position).serverPath;
    const std::size_t hash = hashOf(path);
    Slot& slot = slots_[slotOf(items, path, hash)];
    if (slot.position == 0) {
        ++count_;
    }
    slot = Slot{hash, std::size_t(position) + 1};
}

qsizetype ListedPaths::find(const QList<StoredItem>& items, QStringView path) const {
    if (slots_.empty()) {
        return -1;
    }
    return qsizetype(slots_[slotOf(items, path, hashOf(path))].position) - 1;
}

std::size_t ListedPaths::slotOf(const QList<StoredItem>& items, QStringView path, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].position != 0) {
        const Slot& slot = slots_[at];
        if (slot.hash == hash && items.at(qsizetype(slot.position - 1)).serverPath == path) {
            return at;
        }
        at = (at + 1) & mask;
    }
    return at;
}

void ListedPaths::grow(std::size_t capacity) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    const std::size_t mask = capacity - 1;
    for (const Slot& slot : old) {
        if (slot.position == 0) {
            continue;
        }
        // Stored hashes suffice here: the old paths are distinct, so no text is compared.
        std::size_t at = slot.hash & mask;
        while (slots_[at].position != 0) {
            at = (at + 1) & mask;
        }
        slots_[at] = slot;
    }
}

}  // namespace quillborn::indexing
