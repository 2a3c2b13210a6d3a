// The decoded-picture cache behind the load dispatch: an unchanged file is
// not decoded again, a changed or vanished one is, and nothing the user does
// to the shown picture reaches the cached one.
#include <filesystem>

#include "core/load_dispatch.h"
#include "core/picture_cache.h"
#include "shell/turn_commands.h"
#include "tests/support/shell_fixture.h"

namespace glimra::test {
namespace {

// A 24-bit 2 x 2 BMP of one colour: always 70 bytes, whatever the colour.
Bytes Bmp(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    Bytes b(54, 0);
    const std::pair<int, std::uint8_t> fields[] = {{0, 'B'}, {1, 'M'}, {2, 70}, {10, 54}, {14, 40},
                                                   {18, 2},  {22, 2},  {26, 1}, {28, 24}};
    for (const auto& [at, value] : fields) b[at] = value;
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 2; ++x) b.insert(b.end(), {blue, green, red});
        b.insert(b.end(), {0, 0});
    }
    return b;
}

struct Shot {
    std::int64_t width = 0, height = 0, depth = 0;
    Bytes pixels;
    bool operator==(const Shot&) const = default;
};

Shot Take(ImageNumber slot) {
    Shot shot;
    if (const Image* image = SlotBitmap(slot)) {
        shot = {image->width, image->height, image->depth, Bytes(image->pixels, image->pixels + image->bytes)};
    }
    return shot;
}

using CacheTest = CachedShellTest;

TEST_F(CacheTest, FileRewrittenWithTheSameSizeGivesTheNewPicture) {
    const std::string path = pictures.Write("a.bmp", Bmp(10, 20, 30));
    Aged(path, 2);
    Start({path});
    EXPECT_EQ(PixelArgb(SLOT_BASE, 0, 0), 0xFF1E140Au);
    ASSERT_TRUE(DecodedPictures().Contains(KeyOf(path)));

    // Rewritten in place: same name, inode and size; only the time differs.
    pictures.Write("a.bmp", Bmp(40, 50, 60));
    LoadCurrentFile();
    EXPECT_EQ(PixelArgb(SLOT_BASE, 0, 0), 0xFF3C3228u);
    // Once it is old enough to be trusted, the new content is what is kept.
    Aged(path, 1);
    LoadCurrentFile();
    EXPECT_EQ(PixelArgb(SLOT_BASE, 0, 0), 0xFF3C3228u);
    ASSERT_TRUE(DecodedPictures().Contains(KeyOf(path)));
    LoadCurrentFile();
    EXPECT_EQ(PixelArgb(SLOT_BASE, 0, 0), 0xFF3C3228u);
}

TEST_F(CacheTest, FreshFilesAreNotKept) {
    // Written just now: a rewrite within the clock's granularity would look
    // unchanged, so the picture is decoded but not kept.
    DecodedPictures().SetTrustAfter(2'000'000'000);
    const std::string path = pictures.Write("a.bmp", Bmp(1, 2, 3));
    Start({path});
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFF030201u);
    EXPECT_EQ(DecodedPictures().Used(), 0u);
}

TEST_F(CacheTest, DeletedFileTakesTheFailureRoad) {
    const std::string a = Picture("a.png", 6, 2), b = Picture("b.png", 3, 3);
    Aged(a), Aged(b);
    Start({a});
    Press(39);  // b, decoded and kept
    Press(37);  // back to a
    ASSERT_TRUE(DecodedPictures().Contains(KeyOf(b)));
    std::filesystem::remove(b);
    platform.messages.clear();
    Press(39);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, "probleme de chargement d'une image");
    // Could not be read at all: the previous picture stays, as without a cache.
    EXPECT_EQ(SlotWidth(SLOT_BASE), SlotWidth(SLOT_VIEW));
    EXPECT_NE(SlotWidth(SLOT_BASE), 3);
}

TEST_F(CacheTest, TurnsZoomsAndPansShowWhatAFreshDecodeShows) {
    const std::string path = Picture("p.png", 12, 7);
    Aged(path);
    // R, L, H, V in the window, then full screen with zooms, pans and turns;
    // every reload takes the picture from the cache in the second run.
    const int keys[] = {82, 82, 72, 86, 76, 13, 107, 107, 82, 100, 104, 109, 72, 107, 13};
    auto run = [&](bool cached) {
        std::vector<Shot> shots;
        Start({path});
        Drain();
        for (int key : keys) {
            if (!cached) DecodedPictures().Clear();
            Press(key);
            shots.push_back(Take(SLOT_VIEW));
            shots.push_back(Take(SLOT_BASE));
        }
        return shots;
    };
    const std::vector<Shot> fresh = run(false);
    // The second run starts from the same state: no settings file, a new display.
    std::filesystem::remove(SettingsFile());
    FreeAllSlots();
    View() = ViewState{};
    Files() = FileList{};
    platform = HeadlessPlatform{};
    platform.profileFolder = home.path().string();
    DecodedPictures().Clear();
    const std::vector<Shot> cached = run(true);
    ASSERT_GT(DecodedPictures().Used(), 0u);
    ASSERT_EQ(fresh.size(), cached.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) EXPECT_TRUE(fresh[i] == cached[i]) << "after key " << i / 2;

    // The cached picture itself is still the file's picture.
    glimra::Picture decoded;
    ASSERT_EQ(DecodeFileForGroup(LoadGroup::Standard, path, decoded), ReadResult::Done);
    FileKey key;
    ASSERT_TRUE(IdentifyFile(path, static_cast<int>(LoadGroup::Standard), key));
    const auto kept = DecodedPictures().Find(key);
    ASSERT_TRUE(kept);
    EXPECT_EQ(Bytes(kept->image.pixels, kept->image.pixels + kept->image.bytes),
              Bytes(decoded.image.pixels, decoded.image.pixels + decoded.image.bytes));
}

TEST(PictureCacheBound, LeastRecentlyUsedGoFirstAndOversizedAreRefused) {
    auto picture = [](int width) {
        Picture p;
        p.Make(width, 1, 32);
        return std::make_shared<const glimra::Picture>(std::move(p));
    };
    PictureCache cache(100 * 4);
    cache.SetTrustAfter(0);
    auto key = [](const char* name) {
        FileKey k;
        k.resolvedPath = name;
        return k;
    };
    cache.Insert(key("a"), picture(40));
    cache.Insert(key("b"), picture(40));
    ASSERT_TRUE(cache.Find(key("a")));  // a is now the most recent
    cache.Insert(key("c"), picture(40));
    EXPECT_TRUE(cache.Contains(key("a")));
    EXPECT_FALSE(cache.Contains(key("b")));
    EXPECT_TRUE(cache.Contains(key("c")));
    EXPECT_EQ(cache.Used(), 80u * 4);
    cache.Insert(key("d"), picture(101));  // alone above the bound
    EXPECT_FALSE(cache.Contains(key("d")));
    EXPECT_EQ(cache.Used(), 80u * 4);
    // A new picture of the same file replaces the old one.
    FileKey changed = key("a");
    changed.modifiedNs = 5;
    changed.seenNs = 10;
    cache.Insert(changed, picture(10));
    EXPECT_FALSE(cache.Contains(key("a")));
    EXPECT_EQ(cache.Used(), 50u * 4);
}

}  // namespace
}  // namespace glimra::test
