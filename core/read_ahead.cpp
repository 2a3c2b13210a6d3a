#include "core/read_ahead.h"

#include <algorithm>

#include "core/file_list.h"
#include "core/text.h"
#include "core/view_state.h"

namespace glimra {

ReadAhead::ReadAhead(PictureCache& cache, Decoder decoder) : cache_(cache), decoder_(std::move(decoder)) {}

ReadAhead::~ReadAhead() { Stop(); }

void ReadAhead::Want(std::vector<ReadAheadJob> jobs) {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    wanted_.clear();
    queue_.clear();
    for (ReadAheadJob& job : jobs) {
        wanted_.push_back(job.key);
        if (running_ && *running_ == job.key) continue;  // already on its way
        queue_.push_back(std::move(job));
    }
    if (!worker_.joinable() && !queue_.empty()) worker_ = std::thread([this] { Run(); });
    changed_.notify_all();
}

bool ReadAhead::Wanted(const FileKey& key) const {
    return std::find(wanted_.begin(), wanted_.end(), key) != wanted_.end();
}

void ReadAhead::WaitFor(const FileKey& key) {
    std::unique_lock lock(mutex_);
    // Not started yet: the load decodes it now, so the worker must not.
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](const ReadAheadJob& job) { return job.key == key; }),
                 queue_.end());
    changed_.wait(lock, [&] { return !running_ || !(*running_ == key); });
}

std::shared_ptr<const Picture> ReadAhead::TakeHandedOver(const FileKey& key) {
    std::lock_guard lock(mutex_);
    if (!handedOverKey_ || !(*handedOverKey_ == key)) return nullptr;
    handedOverKey_.reset();
    return std::move(handedOver_);
}

void ReadAhead::Finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop_ || (queue_.empty() && !running_); });
}

void ReadAhead::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
        wanted_.clear();
        changed_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
    std::shared_ptr<const Picture> unclaimed;
    {
        // A later Want starts a new worker.
        std::lock_guard lock(mutex_);
        stop_ = false;
        // A picture made for a load that never came would be held for good.
        handedOverKey_.reset();
        unclaimed = std::move(handedOver_);
    }
}

void ReadAhead::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        ReadAheadJob job = std::move(queue_.front());
        queue_.pop_front();
        running_ = job.key;
        lock.unlock();
        std::shared_ptr<const Picture> made;
        if (!cache_.Contains(job.key)) {
            cache_.MakeRoomForNext();
            Picture picture;
            // Failures are not kept: the load reports them when the user gets there.
            if (decoder_(job.group, job.path, picture) == ReadResult::Done)
                made = std::make_shared<const Picture>(std::move(picture));
        }
        lock.lock();
        if (made && Wanted(job.key)) {
            // Handed over before the decode is seen as over, so that a load
            // waiting for it finds the picture.
            if (job.handOver && !cache_.Trusted(job.key)) {
                handedOverKey_ = job.key;
                handedOver_ = std::move(made);
            } else {
                cache_.Insert(job.key, std::move(made));
            }
        }
        running_.reset();
        changed_.notify_all();
        if (made) {
            lock.unlock();
            made.reset();  // a discarded picture's memory goes back outside the lock
            lock.lock();
        }
    }
}

std::vector<ReadAheadJob> NeighbourJobs() {
    std::vector<ReadAheadJob> jobs;
    const FileList& files = Files();
    if (!files.current || files.entries.size() < 2) return jobs;
    const std::size_t count = files.entries.size(), current = *files.current;
    PictureCache& cache = DecodedPictures();
    for (const std::size_t index : {(current + 1) % count, (current + count - 1) % count}) {
        const FileEntry& entry = files.entries[index];
        const LoadGroup group = GroupOfExtension(LowerCase(ExtensionOf(entry.key)));
        if (group == LoadGroup::Movie || group == LoadGroup::None) continue;
        ReadAheadJob job{entry.path, group, {}};
        if (!IdentifyFile(entry.path, static_cast<int>(group), job.key)) continue;
        if (!cache.Trusted(job.key) || !cache.CanHold(static_cast<std::size_t>(job.key.size)) ||
            cache.Contains(job.key))
            continue;
        if (!jobs.empty() && jobs.front().key == job.key) continue;  // two files: next is previous
        jobs.push_back(std::move(job));
    }
    return jobs;
}

ReadAhead& PictureReadAhead() {
    // The cache is made first, so that it outlives the worker at exit.
    static PictureCache& cache = DecodedPictures();
    static ReadAhead readAhead(cache, DecodeFileForGroup);
    return readAhead;
}

namespace {
bool g_loadedSinceReadAhead = false;
// The file ReadAheadStartFile was last asked for, until StopReadAhead.
std::string g_startFile;
}  // namespace

void NoteCurrentFileLoaded() { g_loadedSinceReadAhead = true; }

void ReadAheadNeighbours() {
    g_loadedSinceReadAhead = false;
    if (View().fileCount == 0) return;
    PictureReadAhead().Want(NeighbourJobs());
}

void ReadAheadAfterLoad() {
    if (g_loadedSinceReadAhead) ReadAheadNeighbours();
}

void StopReadAhead() {
    g_startFile.clear();
    PictureReadAhead().Stop();
}

void ReadAheadStartFile(const std::string& path) {
    // Asked again (the program's entry, then the start-up): one decode.
    if (path == g_startFile) return;
    g_startFile = path;
    ReadAheadJob job{path, GroupOfExtension(LowerCase(ExtensionOf(path))), {}, true};
    if (job.group == LoadGroup::Movie || job.group == LoadGroup::None) return;
    if (!IdentifyFile(path, static_cast<int>(job.group), job.key)) return;
    if (!DecodedPictures().CanHold(static_cast<std::size_t>(job.key.size))) return;
    std::vector<ReadAheadJob> jobs;
    jobs.push_back(std::move(job));
    PictureReadAhead().Want(std::move(jobs));
}

}  // namespace glimra
