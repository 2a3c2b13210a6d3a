/*
 * Holds decoded pictures in one list ordered by last use, with a running total of their pixel
 * bytes. A caller builds a key with IdentifyFile, looks it up with Find, and passes a finished
 * decode to Insert, which evicts from the back of the list until the newcomer fits. One mutex
 * guards the list and its totals. Pictures are shared, so an evicted one lives on while a caller
 * still holds it.
 */
#include "core/picture_cache.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include "core/file_access.h"

namespace glimra {

bool IdentifyFile(const std::string& path, int group, FileKey& key) {
    FileFacts facts;
    std::string resolved;
    if (!FactsOf(path, facts, &resolved) || !facts.regular) return false;
    key.resolvedPath = std::move(resolved);
    key.group = group;
    key.device = facts.device;
    key.inode = facts.index;
    key.size = facts.size;
    key.modifiedNs = facts.modifiedNs;
    key.changedNs = facts.changedNs;
    key.seenNs = FileClockNow();
    return true;
}

bool PictureCache::Trusted(const FileKey& key) const {
    // The later stamp counts: with the default 2 s, a file modified an hour ago but changed 0.5 s
    // before it was looked at is not trusted.
    return key.seenNs - std::max(key.modifiedNs, key.changedNs) >= trustAfterNs_;
}

std::shared_ptr<const Picture> PictureCache::Find(const FileKey& key) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->key == key) {
            entries_.splice(entries_.begin(), entries_, it);
            return entries_.front().picture;
        }
    return nullptr;
}

// Unlike Find, leaves the order alone, so a mere check does not count as a use.
bool PictureCache::Contains(const FileKey& key) {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
}

void PictureCache::Insert(const FileKey& key, std::shared_ptr<const Picture> picture) {
    if (!Trusted(key) || !picture || picture->Empty() || !CanHold(picture->image.bytes)) return;
    std::list<Entry> dropped;  // their memory goes back after the lock is released
    std::lock_guard lock(mutex_);
    // An older picture of the same file is stale now.
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->key.resolvedPath == key.resolvedPath && it->key.group == key.group) {
            used_ -= it->picture->image.bytes;
            dropped.splice(dropped.end(), entries_, it);
            // One match is enough: each insert removes its predecessor, so a path and group pair
            // has at most one entry.
            break;
        }
    DropUntil(picture->image.bytes, dropped);
    used_ += picture->image.bytes;
    lastKept_ = picture->image.bytes;
    entries_.push_front({key, std::move(picture)});
}

void PictureCache::DropUntil(std::size_t room, std::list<Entry>& dropped) {
    // With a bound of 100, 90 used and room 30, entries go until at most 70 is used. A room above
    // the bound just empties the list.
    while (!entries_.empty() && used_ + room > bound_) {
        used_ -= entries_.back().picture->image.bytes;
        dropped.splice(dropped.end(), entries_, std::prev(entries_.end()));
    }
}

void PictureCache::MakeRoomForNext() {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    // Before the first insert lastKept_ is 0, so nothing is dropped.
    DropUntil(lastKept_, dropped);
}

std::size_t PictureCache::Used() {
    std::lock_guard lock(mutex_);
    return used_;
}

void PictureCache::Clear() {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(entries_);
    used_ = 0;
}

// Windows knows its memory size its own way (platform/win32/win32_memory.cpp).
#ifndef _WIN32
std::size_t DefaultCacheBound() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    const std::size_t gib = std::size_t{1} << 30;
    // sysconf gives -1 when it cannot tell; the bound is then 128 MiB.
    if (pages <= 0 || pageSize <= 0) return gib / 8;
    return std::min(static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) / 8, gib);
}
#endif

PictureCache& DecodedPictures() {
    static PictureCache cache(DefaultCacheBound());
    return cache;
}

}  // namespace glimra
