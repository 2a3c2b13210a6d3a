// The decoded-picture cache: pictures as the dispatch's loaders made them,
// keyed by the file they came from, so that reloading an unchanged file (a
// zoom or pan step, a resize, a full-screen toggle, a step back) costs no
// decode. Bounded by memory, least recently used out first. Only whole
// successful decodes are kept; the pictures are never written while cached
// (the store copies a shared picture before anyone draws on it).
//
// Safe to use from any thread: the read-ahead worker fills it while the
// event loop reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "core/picture.h"

namespace glimra {

// What says that a file still holds what was decoded: its real path (links
// resolved), device and inode, size, modification and change times, and the
// loader group it was decoded for (one file can be reached under two
// extensions). The change time catches a rewrite that put the old
// modification time back (copies that keep time stamps).
struct FileKey {
    std::string resolvedPath;
    int group = 0;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    std::int64_t seenNs = 0;  // when the file was looked at; not part of the identity
    bool operator==(const FileKey& other) const {
        return resolvedPath == other.resolvedPath && group == other.group && device == other.device &&
               inode == other.inode && size == other.size && modifiedNs == other.modifiedNs &&
               changedNs == other.changedNs;
    }
};

// False when the file cannot be looked at (gone, not a regular file).
bool IdentifyFile(const std::string& path, int group, FileKey& key);

class PictureCache {
public:
    explicit PictureCache(std::size_t bound) : bound_(bound) {}

    // The picture decoded from exactly this file, or null; a hit becomes the
    // most recently used.
    std::shared_ptr<const Picture> Find(const FileKey& key);
    bool Contains(const FileKey& key);
    // Keeps the picture unless the file was changed too shortly before it was
    // looked at (see SetTrustAfter) or the picture alone exceeds the bound;
    // older pictures go until it fits.
    void Insert(const FileKey& key, std::shared_ptr<const Picture> picture);
    // Before a decode: lets the least recently used pictures go until one as
    // large as the last one kept would fit, so that the decode in progress
    // and the cache together stay within the bound.
    void MakeRoomForNext();
    // Whether the file was looked at long enough after its last change for
    // its picture to be kept (see SetTrustAfter).
    bool Trusted(const FileKey& key) const;
    // Whether a picture of this many bytes could be kept at all.
    bool CanHold(std::size_t bytes) const { return bytes <= bound_; }
    std::size_t Bound() const { return bound_; }
    std::size_t Used();
    void Clear();
    // Time stamps advance in steps: a clock tick on local Linux file systems,
    // two seconds on FAT. A file changed less than this before it was looked
    // at could be rewritten with the same size and stamps, so its picture is
    // not kept. 2 s unless changed (file systems known to be finer, tests).
    void SetTrustAfter(std::int64_t nanoseconds) { trustAfterNs_ = nanoseconds; }

private:
    struct Entry {
        FileKey key;
        std::shared_ptr<const Picture> picture;
    };
    // Moves least recently used entries to dropped until room bytes fit.
    void DropUntil(std::size_t room, std::list<Entry>& dropped);
    std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    std::size_t used_ = 0;
    std::size_t lastKept_ = 0;  // bytes of the last picture kept
    std::size_t bound_;
    std::int64_t trustAfterNs_ = 2'000'000'000;
};

// One eighth of the physical memory, at most 1 GiB.
std::size_t DefaultCacheBound();

// The process-wide cache the load dispatch uses.
PictureCache& DecodedPictures();

}  // namespace glimra
