// Read-ahead: once a picture is shown, one worker thread decodes the next and
// then the previous file of the folder into the decoded-picture cache, so
// that stepping onto them costs no decode. The worker touches no slot, no
// gadget and no view state: it runs the loaders' store-free decode and hands
// finished pictures over through the cache only. A move cancels what has not
// started and discards what is being decoded for a file no longer wanted; a
// load of the very file being decoded waits for that decode.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/load_dispatch.h"
#include "core/picture_cache.h"

namespace glimra {

struct ReadAheadJob {
    std::string path;  // as the file system spells it
    LoadGroup group = LoadGroup::None;
    FileKey key;
    // A picture the cache will not keep (its file is too fresh) is held for
    // the one load that takes it (TakeHandedOver) instead of being dropped.
    bool handOver = false;
};

class ReadAhead {
public:
    using Decoder = std::function<ReadResult(LoadGroup, const std::string&, Picture&)>;
    ReadAhead(PictureCache& cache, Decoder decoder);
    ~ReadAhead();  // lets a decode in progress end, then stops the worker

    // Replaces what is wanted, in this order. Jobs not yet started that are
    // not wanted any more are dropped; a decode in progress whose file is not
    // wanted any more is discarded when it ends.
    void Want(std::vector<ReadAheadJob> jobs);
    // Takes the file with this key off the queue (its load is about to decode
    // it) and returns once no decode of it is in progress.
    void WaitFor(const FileKey& key);
    // The picture a hand-over job made for exactly this file, once; null
    // when there is none.
    std::shared_ptr<const Picture> TakeHandedOver(const FileKey& key);
    // Returns once every wanted job has been decoded or dropped.
    void Finish();
    // Drops every job, waits for a decode in progress and lets go of a
    // picture still held for a load.
    void Stop();

private:
    void Run();
    bool Wanted(const FileKey& key) const;

    PictureCache& cache_;
    Decoder decoder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ReadAheadJob> queue_;
    std::vector<FileKey> wanted_;
    std::optional<FileKey> running_;
    std::optional<FileKey> handedOverKey_;
    std::shared_ptr<const Picture> handedOver_;
    bool stop_ = false;
    std::thread worker_;  // started by the first Want
};

// The jobs for the current file's neighbours: the next file, then the
// previous one (wrapping, as the steps do), leaving out movies, files already
// cached, files too fresh to be cached, and files larger than the cache
// could hold.
std::vector<ReadAheadJob> NeighbourJobs();

// The process-wide read-ahead over DecodedPictures(). The dispatch notes
// every load of the current file and waits for a decode of the file it is
// about to load; the event loop calls ReadAheadAfterLoad once what a load
// showed is on screen; StopReadAhead at shutdown (a later load may start it
// again).
ReadAhead& PictureReadAhead();
void NoteCurrentFileLoaded();
void ReadAheadAfterLoad();    // ReadAheadNeighbours when a load came since the last one
void ReadAheadNeighbours();
void StopReadAhead();
// At start-up, before the window opens: the file given on the command line is
// decoded while the window, the toolkit and the fonts come up; its first load
// waits for that decode and takes its picture. Asking again for the same file
// before StopReadAhead starts nothing more.
void ReadAheadStartFile(const std::string& path);

}  // namespace glimra
