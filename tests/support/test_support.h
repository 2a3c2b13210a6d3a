// Shared helpers for the tests: temporary folders, fixture files, the sample
// corpus, and a fixture that starts every test with an empty store and a
// fresh headless platform.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/image_store.h"
#include "platform/headless_platform.h"

namespace glimra::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes bytes to name inside the folder and returns the full path.
    std::string Write(const std::string& name, const Bytes& bytes) const;
    std::string Write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
};

Bytes ReadFileBytes(const std::string& path);

// What a forked child did: its exit status (-1 when a signal ended it) and
// how far its peak resident size rose above this process's size at the fork.
struct ChildRun {
    int status = -1;
    long growthKib = 0;
};
// Runs body in a forked child, whose return value is its exit status. The
// child's address space is capped at limitBytes, except in sanitizer builds,
// whose shadow memory needs terabytes of it.
ChildRun RunInChild(int (*body)(const void* context), const void* context, std::uint64_t limitBytes);

// The sample corpus beside the repository (../shared/corpus), or empty when
// this clone has none.
std::string CorpusDir();
// Skips the current test with a clear message when the corpus is absent.
#define GLIMRA_REQUIRE_CORPUS()                                                  \
    do {                                                                         \
        if (::glimra::test::CorpusDir().empty())                                 \
            GTEST_SKIP() << "sample corpus ../shared/corpus not found; skipped"; \
    } while (0)

// Pixel of a slot at picture coordinates, as 0xAARRGGBB (alpha 255 for 24-bit).
std::uint32_t PixelArgb(ImageNumber slot, std::int64_t x, std::int64_t y);

// A reader run on bytes, its picture placed into slot by the loaders' slot
// rule (PlaceReadResult): Done puts it in, Failed empties the slot, NotMine
// leaves it as it was. The reader's result.
ReadResult ReadIntoSlot(ReadResult (*read)(ByteSpan, Picture&), const Bytes& bytes, ImageNumber slot = SLOT_VIEW);
// The same for a loader, on the file at path.
ReadResult LoadIntoSlot(ReadResult (*load)(const std::string&, Picture&), const std::string& path,
                        ImageNumber slot = SLOT_VIEW);

// Every test starts with an empty store and a recording platform installed.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    HeadlessPlatform platform;
};

}  // namespace glimra::test
