// Read-ahead: the worker decodes the neighbours into the cache after a
// picture is shown, drops what a move makes useless, lets a load wait for the
// decode of its own file, and never touches movies or keeps failures.
#include <atomic>
#include <chrono>
#include <filesystem>

#include "core/read_ahead.h"
#include "core/text.h"
#include "tests/support/shell_fixture.h"

namespace glimra::test {
namespace {

// A decoder that holds the decode of one path until it is opened.
class Gate {
public:
    explicit Gate(std::string held) : held_(std::move(held)) {}
    ReadResult Decode(LoadGroup, const std::string& path, glimra::Picture& picture) {
        std::unique_lock lock(mutex_);
        started_.push_back(path);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_ || path != held_; });
        picture.Make(1, 1);
        return path == "broken" ? ReadResult::Failed : ReadResult::Done;
    }
    void WaitStarted(const std::string& path) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return std::find(started_.begin(), started_.end(), path) != started_.end(); });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> Started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    std::string held_;
    bool open_ = false;
};

ReadAheadJob Job(const std::string& name) {
    ReadAheadJob job;
    job.path = name;
    job.group = LoadGroup::Standard;
    job.key.resolvedPath = name;
    return job;
}

class WorkerTest : public ::testing::Test {
protected:
    WorkerTest() { cache.SetTrustAfter(0); }
    ReadAhead::Decoder Through(Gate& gate) {
        return [&gate](LoadGroup g, const std::string& p, glimra::Picture& pic) { return gate.Decode(g, p, pic); };
    }
    PictureCache cache{1 << 20};
};

TEST_F(WorkerTest, AMoveDropsWhatWasNotStartedAndDiscardsWhatWasRunning) {
    Gate gate("a");
    ReadAhead readAhead(cache, Through(gate));
    readAhead.Want({Job("a"), Job("b")});
    gate.WaitStarted("a");
    readAhead.Want({Job("c"), Job("d")});
    gate.Open();
    readAhead.Finish();
    EXPECT_EQ(gate.Started(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_FALSE(cache.Contains(Job("a").key));  // finished after the move: discarded
    EXPECT_FALSE(cache.Contains(Job("b").key));
    EXPECT_TRUE(cache.Contains(Job("c").key));
    EXPECT_TRUE(cache.Contains(Job("d").key));
}

// The user steps onto a file still waiting in the queue: the load decodes
// it, and the worker must not decode it a second time.
TEST_F(WorkerTest, ALoadTakesItsFileOffTheQueue) {
    Gate gate("a");
    ReadAhead readAhead(cache, Through(gate));
    readAhead.Want({Job("a"), Job("b"), Job("c")});
    gate.WaitStarted("a");
    readAhead.WaitFor(Job("b").key);  // returns at once: b is only queued
    gate.Open();
    readAhead.Finish();
    EXPECT_EQ(gate.Started(), (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(cache.Contains(Job("b").key));
}

// A picture made for a load (its file too fresh for the cache) that never
// came is let go at Stop, not held until the next start-up file.
TEST_F(WorkerTest, StopLetsGoOfAPictureNoLoadTook) {
    Gate gate("none");
    cache.SetTrustAfter(std::int64_t{1} << 62);
    ReadAhead readAhead(cache, Through(gate));
    ReadAheadJob job = Job("a");
    job.handOver = true;
    readAhead.Want({job});
    readAhead.Finish();
    EXPECT_FALSE(cache.Contains(job.key));
    readAhead.Stop();
    EXPECT_EQ(readAhead.TakeHandedOver(job.key), nullptr);
    // Handed over as long as nothing stops it.
    readAhead.Want({job});
    readAhead.Finish();
    EXPECT_NE(readAhead.TakeHandedOver(job.key), nullptr);
}

TEST_F(WorkerTest, ALoadOfTheFileBeingDecodedWaitsForItAndFailuresAreNotKept) {
    Gate gate("a");
    ReadAhead readAhead(cache, Through(gate));
    readAhead.Want({Job("a"), Job("broken")});
    gate.WaitStarted("a");
    std::atomic<bool> done{false};
    std::thread load([&] {
        readAhead.WaitFor(Job("a").key);
        done = true;
    });
    readAhead.WaitFor(Job("other").key);  // nothing to wait for
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    gate.Open();
    load.join();
    EXPECT_TRUE(cache.Contains(Job("a").key));  // there when the wait ends
    readAhead.Finish();
    EXPECT_FALSE(cache.Contains(Job("broken").key));
    // Wanted again while cached: not decoded a second time.
    readAhead.Want({Job("a")});
    readAhead.Finish();
    EXPECT_EQ(gate.Started(), (std::vector<std::string>{"a", "broken"}));
}

class ShellReadAheadTest : public CachedShellTest {
protected:
    std::shared_ptr<const glimra::Picture> Cached(const std::string& path) {
        FileKey key;
        if (!IdentifyFile(path, static_cast<int>(LoadGroup::Standard), key)) return nullptr;
        return DecodedPictures().Find(key);
    }
    static std::vector<std::string> Names(const std::vector<ReadAheadJob>& jobs) {
        std::vector<std::string> names;
        for (const ReadAheadJob& job : jobs) names.push_back(FileNameOf(job.path));
        return names;
    }
};

TEST_F(ShellReadAheadTest, NeighboursAreDecodedOnceShownAndTheStepTakesThem) {
    const std::string a = Aged(Picture("a.png", 3, 2)), b = Aged(Picture("b.png", 4, 2));
    const std::string c = Aged(Picture("c.png", 5, 2));
    Aged(pictures.Write("d.png", "broken"));
    Start({b});
    Drain();
    EXPECT_EQ(Names(NeighbourJobs()), (std::vector<std::string>{"c.png", "a.png"}));
    ReadAheadAfterLoad();  // what the event loop runs once the picture is painted
    PictureReadAhead().Finish();
    const auto next = Cached(c), previous = Cached(a);
    ASSERT_TRUE(next);
    ASSERT_TRUE(previous);
    EXPECT_EQ(next->image.width, 5);

    platform.PressKey(39);
    Drain();
    // The step showed the very picture read ahead, not a second decode.
    EXPECT_EQ(SlotBitmap(SLOT_BASE), &next->image);
    EXPECT_EQ(PixelArgb(SLOT_BASE, 4, 1), Expected(4, 1));
    // The broken neighbour was tried but not kept; stepping onto it raises
    // the message then, as without read-ahead.
    PictureReadAhead().Finish();
    EXPECT_FALSE(DecodedPictures().Contains(KeyOf((pictures.path() / "d.png").string())));
    EXPECT_TRUE(platform.messages.empty());
    platform.PressKey(39);
    Drain();
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].title, "erreur");
}

TEST_F(ShellReadAheadTest, MoviesAndFreshFilesAreNeverReadAhead) {
    const std::string a = Aged(Picture("a.png", 3, 2));
    Aged(pictures.Write("b.mp4", "not decoded"));
    Aged(Picture("c.png", 2, 2));
    Start({a});
    Drain();
    EXPECT_EQ(Names(NeighbourJobs()), (std::vector<std::string>{"c.png"}));
    Picture("c.png", 2, 2);  // rewritten just now: too fresh to be kept
    DecodedPictures().SetTrustAfter(2'000'000'000);
    EXPECT_TRUE(NeighbourJobs().empty());
}

}  // namespace
}  // namespace glimra::test
