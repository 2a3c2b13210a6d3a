// The folder list and the load dispatch, driven through the headless
// platform: what the picture area showed, which message box came, what the
// slots hold, rotationAngle.
#include <png.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/file_bytes.h"
#include "core/file_list.h"
#include "core/load_dispatch.h"
#include "core/read_why.h"
#include "core/text.h"
#include "core/view_state.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

class DispatchTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        Files() = FileList{};
        SetStepFollowUp(nullptr);
        // The placeholders the shell makes at start-up.
        for (ImageNumber slot : {SLOT_LOADING, SLOT_BLANK}) CreateSlot(slot, 8, 8, 32);
    }

    std::vector<std::string> ListedNames() const {
        std::vector<std::string> names;
        for (const FileEntry& entry : Files().entries) names.push_back(FileNameOf(entry.key));
        return names;
    }
    std::string CurrentName() const {
        const FileEntry* entry = Files().Current();
        return entry ? FileNameOf(entry->key) : "";
    }
    BitmapHandle LastShown() const { return platform.shown.empty() ? nullptr : platform.shown.back().image; }

    static Bytes Png(int width, int height) {
        return EncodePng(width, height, PNG_COLOR_TYPE_RGB, 8, Bytes(width * height * 3, 77));
    }
};

TEST(ExtensionRule, Cases) {
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"/pics/a.JPG", "JPG"},       {"/pics/.jpg", ""},         {"/pics/photo.jpg backup", ""},
        {"noext", ""},                {"/a.b/c", ""},             {"a.tar.gz", "gz"},
        {"a.png\"tail", "png"},       {".jpg", ""},               {"dir/a.", ""},
        {"a\\b\\c.jpg", "jpg"},
        // "\" separates folders on Windows only; elsewhere it is part of a name.
        {"c:\\x.y\\z", BACKSLASH_SEPARATES ? "" : "y\\z"},
        {"/pics/x\\.jpg", BACKSLASH_SEPARATES ? "" : "jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } parts[] = {
        {"/pics/back\\slash.png", "/pics/", BACKSLASH_SEPARATES ? "slash.png" : "back\\slash.png"},
        {"a\\b\\c.jpg", BACKSLASH_SEPARATES ? "a\\b\\" : "", BACKSLASH_SEPARATES ? "c.jpg" : "a\\b\\c.jpg"},
        {"/", "/", ""},
        {"x.png", "", "x.png"},
    };
    for (const auto& p : parts) {
        EXPECT_EQ(FolderOf(p.path), p.folder) << p.path;
        EXPECT_EQ(FileNameOf(p.path), p.name) << p.path;
    }
}

// Names are lower-cased a whole UTF-8 character at a time; bytes that start
// no valid sequence (a Latin-1 name, a cut or overlong sequence, a
// surrogate) stay as they are, and DisplayText shows them as Latin-1.
TEST(NameText, LowerCaseAndDisplayText) {
    const struct {
        const char* name;
        const char* lower;
        const char* shown;  // DisplayText(name)
    } cases[] = {
        {"Beach.JPG", "beach.jpg", "Beach.JPG"},
        {"\xC3\x89T\xC3\x89.PNG", "\xC3\xA9t\xC3\xA9.png", "\xC3\x89T\xC3\x89.PNG"},  // ÉTÉ -> été
        {"\xC3\x84\xCE\xA3\xD0\x96 \xC3\x9F", "\xC3\xA4\xCF\x83\xD0\xB6 \xC3\x9F", "\xC3\x84\xCE\xA3\xD0\x96 \xC3\x9F"},  // ÄΣЖ ß
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // four bytes: Deseret capital
        {"CAF\xE9.PNG", "caf\xE9.png", "CAF\xC3\xA9.PNG"},               // Latin-1 é
        {"X\xC3", "x\xC3", "X\xC3\x83"},                                  // cut at the end
        {"\xC3X\x89", "\xC3x\x89", "\xC3\x83X\xC2\x89"},                  // interrupted
        {"\xC1\x81", "\xC1\x81", "\xC3\x81\xC2\x81"},                     // overlong "A"
        {"\xED\xA0\x80", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},     // a surrogate
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LowerCase(c.name), c.lower);
        EXPECT_EQ(DisplayText(c.name), c.shown);
        EXPECT_EQ(DisplayText(c.shown), c.shown) << "not valid UTF-8";
    }
}

TEST(ExtensionRule, GroupsInTableOrder) {
    EXPECT_EQ(GroupOfExtension("gif"), LoadGroup::Movie);
    EXPECT_EQ(GroupOfExtension("divx"), LoadGroup::Movie);
    EXPECT_EQ(GroupOfExtension("ico"), LoadGroup::Icon);
    EXPECT_EQ(GroupOfExtension("jpeg"), LoadGroup::Standard);
    EXPECT_EQ(GroupOfExtension("pc3"), LoadGroup::Atari);
    // The other spellings of the types "Open with" offers the viewer for.
    const std::pair<const char*, LoadGroup> spellings[] = {
        {"tif", LoadGroup::Standard},  {"jpe", LoadGroup::Standard},  {"jfif", LoadGroup::Standard},
        {"dib", LoadGroup::Standard},  {"hif", LoadGroup::Standard},  {"avifs", LoadGroup::Standard},
        {"lbm", LoadGroup::Iff},       {"ilbm", LoadGroup::Iff},      {"mpeg", LoadGroup::Movie},
        {"m4v", LoadGroup::Movie},     {"mov", LoadGroup::Movie},     {"mkv", LoadGroup::Movie},
        {"webm", LoadGroup::Movie},    {"txt", LoadGroup::None},      {"jp2", LoadGroup::None}};
    for (const auto& [extension, group] : spellings) EXPECT_EQ(GroupOfExtension(extension), group) << extension;
    EXPECT_EQ(GroupOfExtension("JPG"), LoadGroup::None);  // callers lower-case first
    for (const char* listed : LISTED_EXTENSIONS) EXPECT_NE(GroupOfExtension(listed), LoadGroup::None) << listed;
}

TEST_F(DispatchTest, ScanListsOnlyListedNamesAndKeepsRealSpelling) {
    TempDir dir;
    dir.Write("Beach.JPG", Png(4, 3));  // PNG content under a JPG name
    dir.Write("b.txt", "text");
    dir.Write("c.ico", "not really");
    dir.Write(".jpg", Png(1, 1));
    dir.Write("photo.jpg backup", Png(1, 1));
    dir.Write("scan.psd", Png(1, 1));
    std::filesystem::create_directory(dir.path() / "folder.png");  // listed like a file
    ScanFolder((dir.path() / "Beach.JPG").string());
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"beach.jpg", "c.ico", "folder.png"}));
    EXPECT_EQ(View().fileCount, 3);
    EXPECT_EQ(CurrentName(), "beach.jpg");
    EXPECT_EQ(Files().Current()->key, LowerCase((dir.path() / "Beach.JPG").string()));
    EXPECT_EQ(Files().Current()->path, (dir.path() / "Beach.JPG").string());
    // Loaded through its real spelling, by content.
    EXPECT_EQ(SlotWidth(SLOT_VIEW), 4);
    EXPECT_EQ(SlotWidth(SLOT_BASE), 4);
    EXPECT_TRUE(platform.messages.empty());
    ASSERT_EQ(platform.shown.size(), 2u);
    EXPECT_EQ(platform.shown[0].image, SlotBitmap(SLOT_LOADING));
    EXPECT_EQ(platform.shown[1].image, SlotBitmap(SLOT_BLANK));
    EXPECT_EQ(platform.shown[1].gadget, GADGET_IMAGE);
}

TEST_F(DispatchTest, OpenedNameNotListedMakesTheLastEntryCurrent) {
    TempDir dir;
    dir.Write("a.png", Png(2, 2));
    dir.Write("z.png", Png(5, 5));
    dir.Write("x.psd", Png(1, 1));
    std::filesystem::create_directory(dir.path() / "sub");
    for (const std::string& opened : {(dir.path() / "x.psd").string(), (dir.path() / "sub").string(),
                                     (dir.path() / "gone.png").string()}) {
        SCOPED_TRACE(opened);
        ScanFolder(opened);
        EXPECT_EQ(CurrentName(), "z.png");
        EXPECT_EQ(SlotWidth(SLOT_VIEW), 5);
    }
}

// "Open with" hands over files under every name of the types it offers the
// viewer for: each one is listed and is the file shown.
TEST_F(DispatchTest, OpenedOtherSpellingsAreListedAndShown) {
    TempDir dir;
    dir.Write("z.png", Png(5, 5));
    dir.Write("movie.mov", "not looked at");
    const std::pair<const char*, std::int64_t> opened[] = {
        {"Scan_Copy.TIF", 3}, {"p.jpe", 4}, {"p.jfif", 6}, {"p.dib", 7}, {"p.hif", 8}, {"p.avifs", 9}};
    for (const auto& [name, width] : opened) dir.Write(name, Png(width, 2));
    for (const auto& [name, width] : opened) {
        SCOPED_TRACE(name);
        ScanFolder((dir.path() / name).string());
        EXPECT_EQ(CurrentName(), LowerCase(name));
        EXPECT_EQ(SlotWidth(SLOT_VIEW), width);
    }
    EXPECT_EQ(View().fileCount, 8);
}

// Linux can hold two names that differ only in case: the one opened is the
// one shown; the lower-cased name decides only when no spelling matches.
TEST_F(DispatchTest, NamesDifferingOnlyInCaseOpenTheSpellingGiven) {
    TempDir dir;
    dir.Write("Photo.jpg", Png(3, 3));
    dir.Write("photo.jpg", Png(7, 7));
    dir.Write("PHOTO.JPG", Png(9, 9));
    const std::pair<const char*, std::int64_t> cases[] = {
        {"photo.jpg", 7}, {"Photo.jpg", 3}, {"PHOTO.JPG", 9}};
    for (const auto& [name, width] : cases) {
        SCOPED_TRACE(name);
        ScanFolder((dir.path() / name).string());
        ASSERT_NE(Files().Current(), nullptr);
        EXPECT_EQ(Files().Current()->path, (dir.path() / name).string());
        EXPECT_EQ(SlotWidth(SLOT_VIEW), width);
    }
    // No spelling matches: the first entry with the lower-cased name.
    ScanFolder((dir.path() / "pHoto.jpg").string());
    ASSERT_NE(Files().Current(), nullptr);
    EXPECT_EQ(Files().Current()->key, LowerCase((dir.path() / "photo.jpg").string()));
    EXPECT_EQ(Files().Current(), &Files().entries[0]);
}

TEST_F(DispatchTest, StepsWrapAtBothEnds) {
    TempDir dir;
    dir.Write("a.png", Png(1, 1));
    dir.Write("b.txt", "");
    dir.Write("c.png", Png(3, 3));
    static int followUps = 0;
    followUps = 0;
    SetStepFollowUp([] { ++followUps; });
    ScanFolder((dir.path() / "c.png").string());
    EXPECT_EQ(followUps, 0);  // the scan's caller lays out, not the scan
    View().widthAdjusted = 1;
    StepNext();
    EXPECT_EQ(CurrentName(), "a.png");
    EXPECT_EQ(SlotWidth(SLOT_VIEW), 1);
    EXPECT_EQ(View().widthAdjusted, 0);
    StepPrevious();
    EXPECT_EQ(CurrentName(), "c.png");
    StepPrevious();
    EXPECT_EQ(CurrentName(), "a.png");
    EXPECT_EQ(followUps, 3);
}

TEST_F(DispatchTest, EmptyListLoadsNothing) {
    TempDir dir;
    ASSERT_NE(CreateSlot(SLOT_BASE, 2, 2), NO_IMAGE);
    ASSERT_NE(CreateSlot(SLOT_VIEW, 2, 2), NO_IMAGE);
    ScanFolder((dir.path() / "nothing.png").string());
    EXPECT_EQ(View().fileCount, 0);
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
    EXPECT_FALSE(SlotExists(SLOT_BASE));
    EXPECT_EQ(LastShown(), SlotBitmap(SLOT_BLANK));
    View().widthAdjusted = 1;
    StepNext();
    StepPrevious();
    EXPECT_EQ(View().widthAdjusted, 0);
    EXPECT_FALSE(Files().current.has_value());
    ScanFolder((dir.path() / "no-such-folder" / "x.png").string());
    EXPECT_EQ(View().fileCount, 0);
}

TEST_F(DispatchTest, BrokenStandardFileRaisesTheMessageAndEmptiesBothSlots) {
    TempDir dir;
    dir.Write("a.png", Png(6, 2));
    dir.Write("b.png", "this is no picture");
    ScanFolder((dir.path() / "a.png").string());
    View().rotationAngle = 90;
    StepNext();
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].title, "erreur");
    EXPECT_EQ(platform.messages[0].text, "probleme de chargement d'une image");
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
    EXPECT_FALSE(SlotExists(SLOT_BASE));
    EXPECT_EQ(LastShown(), SlotBitmap(SLOT_BLANK));
    EXPECT_EQ(View().rotationAngle, 90);  // only a successful standard load resets it
    StepNext();
    EXPECT_EQ(View().rotationAngle, 0);
}

TEST_F(DispatchTest, VanishedStandardFileRaisesTheMessageAndEmptiesTheArea) {
    TempDir dir;
    dir.Write("a.png", Png(6, 2));
    const std::string b = dir.Write("b.png", Png(1, 1));
    ScanFolder((dir.path() / "a.png").string());
    std::filesystem::remove(b);
    StepNext();
    EXPECT_EQ(platform.messages.size(), 1u);
    // a.png's picture is not shown under b.png's name.
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
    EXPECT_FALSE(SlotExists(SLOT_BASE));
    EXPECT_EQ(LastShown(), SlotBitmap(SLOT_BLANK));
}

// Our own decoders fail silently, and the area is left empty rather than
// showing the previous file's picture under the new name, or the loading
// placeholder for good.
TEST_F(DispatchTest, SilentLoaderFailureEmptiesTheArea) {
    TempDir dir;
    dir.Write("a.png", Png(6, 2));
    dir.Write("b.dds", "DDS broken");
    dir.Write("c.iff", "");
    dir.Write("d.pcx", "x");
    dir.Write("e.pcx", Png(4, 4));  // a picture, but not this format
    ScanFolder((dir.path() / "a.png").string());
    ResizeSlot(SLOT_VIEW, 3, 1);  // what the layout does to the shown picture
    for (const char* name : {"b.dds", "c.iff", "d.pcx", "e.pcx"}) {
        SCOPED_TRACE(name);
        View().rotationAngle = 180;
        platform.shown.clear();
        StepNext();
        EXPECT_EQ(CurrentName(), name);
        EXPECT_TRUE(platform.messages.empty());
        EXPECT_FALSE(SlotExists(SLOT_VIEW));
        EXPECT_FALSE(SlotExists(SLOT_BASE));
        EXPECT_EQ(View().rotationAngle, 0);
        ASSERT_EQ(platform.shown.size(), 2u);
        EXPECT_EQ(platform.shown[0].image, SlotBitmap(SLOT_LOADING));
        EXPECT_EQ(platform.shown[1].image, SlotBitmap(SLOT_BLANK));
    }
    // Opened with nothing held before: the same empty area, not the
    // loading placeholder.
    platform.shown.clear();
    ScanFolder((dir.path() / "b.dds").string());
    ASSERT_FALSE(platform.shown.empty());
    EXPECT_EQ(LastShown(), SlotBitmap(SLOT_BLANK));
}

// Stepping from a shown picture onto an empty file, one road at a time:
// the standard road reads it whole (0 bytes), so no reader takes it and both
// slots end empty behind the message box; the other loaders fail silently
// and leave them empty too (the Atari road has its own black picture).
TEST_F(DispatchTest, EmptyFileOnEveryRoad) {
    enum Outcome { kStandardFailure, kSilentFailure, kAtariBlack, kLoaded };
    const struct {
        const char* name;
        Outcome outcome;
    } cases[] = {
        {"b.png", kStandardFailure}, {"b.jpg", kStandardFailure}, {"b.JPEG", kStandardFailure},
        {"b.bmp", kStandardFailure}, {"b.tga", kStandardFailure}, {"b.tiff", kStandardFailure},
        {"b.ico", kSilentFailure},   {"b.iff", kSilentFailure},   {"b.pcx", kSilentFailure},
        {"b.dds", kSilentFailure},   {"b.pi1", kAtariBlack},      {"b.jpeg", kLoaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.Write("a.png", Png(6, 2));
        // The one case with content: a .jpeg goes through the standard road.
        dir.Write(c.name, c.outcome == kLoaded ? Png(5, 5) : Bytes{});
        ScanFolder((dir.path() / "a.png").string());
        ResizeSlot(SLOT_VIEW, 3, 1);  // what the layout does to the shown picture
        View().rotationAngle = 90;
        platform.messages.clear();
        StepNext();
        ASSERT_EQ(CurrentName(), LowerCase(c.name));
        switch (c.outcome) {
            case kStandardFailure:
                ASSERT_EQ(platform.messages.size(), 1u);
                EXPECT_EQ(platform.messages[0].title, "erreur");
                EXPECT_FALSE(SlotExists(SLOT_VIEW));
                EXPECT_FALSE(SlotExists(SLOT_BASE));
                EXPECT_EQ(LastShown(), SlotBitmap(SLOT_BLANK));
                EXPECT_EQ(View().rotationAngle, 90);
                break;
            case kSilentFailure:
                EXPECT_TRUE(platform.messages.empty());
                EXPECT_FALSE(SlotExists(SLOT_VIEW));
                EXPECT_FALSE(SlotExists(SLOT_BASE));
                EXPECT_EQ(LastShown(), SlotBitmap(SLOT_BLANK));
                EXPECT_EQ(View().rotationAngle, 0);
                break;
            case kAtariBlack:
                EXPECT_TRUE(platform.messages.empty());
                EXPECT_EQ(SlotWidth(SLOT_VIEW), 320);
                EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFF000000u);
                EXPECT_EQ(SlotWidth(SLOT_BASE), 320);
                break;
            case kLoaded:
                EXPECT_TRUE(platform.messages.empty());
                EXPECT_EQ(SlotWidth(SLOT_VIEW), 5);
                EXPECT_EQ(SlotWidth(SLOT_BASE), 5);
                EXPECT_EQ(View().rotationAngle, 0);
                break;
        }
    }
}

TEST_F(DispatchTest, AtariRowsPrepareABlackPictureOfTheExtensionsSize) {
    TempDir dir;
    const struct {
        const char* name;
        std::int64_t width, height;
    } cases[] = {{"a.pi1", 320, 200}, {"b.pc2", 640, 200}, {"c.PI3", 640, 400}, {"d.neo", 320, 200}};
    for (const auto& c : cases) dir.Write(c.name, Bytes{});
    ScanFolder((dir.path() / "a.pi1").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CurrentName(), LowerCase(c.name));
        ASSERT_EQ(SlotWidth(SLOT_VIEW), c.width);
        EXPECT_EQ(SlotHeight(SLOT_VIEW), c.height);
        EXPECT_EQ(SlotDepth(SLOT_VIEW), 24);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, c.width - 1, c.height - 1), 0xFF000000u);
        EXPECT_EQ(SlotWidth(SLOT_BASE), c.width);
        EXPECT_EQ(LastShown(), SlotBitmap(SLOT_BLANK));
        StepNext();
    }
}

TEST_F(DispatchTest, MovieFilesChangeNothing) {
    TempDir dir;
    dir.Write("a.png", Png(6, 2));
    dir.Write("b.MP4", "movie");
    dir.Write("c.gif", "GIF89a");
    ScanFolder((dir.path() / "a.png").string());
    View().rotationAngle = 270;
    for (int i = 0; i < 2; ++i) {
        platform.shown.clear();
        StepNext();
        EXPECT_TRUE(platform.shown.empty());
        EXPECT_EQ(SlotWidth(SLOT_VIEW), 6);
        EXPECT_EQ(View().rotationAngle, 270);
    }
}

TEST_F(DispatchTest, IconFileBecomesA32BitBitmap) {
    // Needs the icon reader: an icon is made by hand in the store instead of
    // from a file, and drawn the way the icon loader draws it.
    const ImageNumber icon = CreateIconSlot(NEW_IMAGE, 2, 1, 8);
    ASSERT_NE(icon, NO_IMAGE);
    SlotImage(icon)->Row(0)[0] = 0xFF;
    SlotImage(icon)->Row(0)[3] = 0xFF;
    ASSERT_NE(CreateSlot(SLOT_VIEW, 2, 1, 32, TRANSPARENT), NO_IMAGE);
    ASSERT_TRUE(BeginDrawing(SLOT_VIEW));
    SetDrawMode(DRAW_ALL_CHANNELS);
    DrawPicture(SlotBitmap(icon), 0, 0);
    EndDrawing();
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), 0x00000000u);

    // A broken icon file empties the area and says nothing.
    TempDir dir;
    dir.Write("a.png", Png(6, 2));
    dir.Write("b.ico", "broken");
    ScanFolder((dir.path() / "a.png").string());
    StepNext();
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
    EXPECT_EQ(LastShown(), SlotBitmap(SLOT_BLANK));
    EXPECT_TRUE(platform.messages.empty());
}

TEST(FileBytes, ReadsRegularFilesOnlyUpToTheLimit) {
    TempDir dir;
    const std::string path = dir.Write("a.bin", Bytes{1, 2, 3});
    const FileBytes whole(path);
    ASSERT_NE(whole.data(), nullptr);
    EXPECT_EQ(Bytes(whole.data(), whole.data() + whole.size()), (Bytes{1, 2, 3}));
    const FileBytes head(path, 2);
    ASSERT_NE(head.data(), nullptr);
    EXPECT_EQ(Bytes(head.data(), head.data() + head.size()), (Bytes{1, 2}));
    EXPECT_TRUE(whole.complete());
    // An empty file is read completely, into no buffer; a missing file or a
    // folder is not read at all.
    const FileBytes empty(dir.Write("empty.bin", Bytes{}));
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_TRUE(empty.complete());
    EXPECT_EQ(FileBytes((dir.path() / "missing").string()).data(), nullptr);
    EXPECT_FALSE(FileBytes((dir.path() / "missing").string()).complete());
    EXPECT_EQ(FileBytes(dir.path().string()).data(), nullptr);
    EXPECT_FALSE(FileBytes(dir.path().string()).complete());
    const std::string fifo = (dir.path() / "pipe.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(FileBytes(fifo).data(), nullptr);  // must not block
    EXPECT_FALSE(FileBytes(fifo).complete());
}

// The check sees the file's first bytes and its whole size; what it turns
// down is never read further, what it takes is read whole.
TEST(FileBytes, ReadsTheRestOnlyWhenTheHeadIsWanted) {
    TempDir dir;
    Bytes content(FILE_HEAD_BYTES * 3, 7);
    content[0] = 'Y';
    const std::string path = dir.Write("a.bin", content);
    static std::uint64_t seenSize;
    static std::size_t seenHead;
    const auto startsWithY = [](ByteSpan head, std::uint64_t fileSize) {
        seenSize = fileSize, seenHead = head.size();
        return head[0] == 'Y';
    };
    const FileBytes taken(path, SIZE_MAX, startsWithY);
    EXPECT_EQ(seenSize, content.size());
    EXPECT_EQ(seenHead, FILE_HEAD_BYTES);
    ASSERT_TRUE(taken.complete());
    EXPECT_FALSE(taken.declined());
    EXPECT_EQ(Bytes(taken.data(), taken.data() + taken.size()), content);

    content[0] = 'N';
    const FileBytes refused(dir.Write("b.bin", content), SIZE_MAX, startsWithY);
    EXPECT_TRUE(refused.declined());
    EXPECT_FALSE(refused.complete());
    EXPECT_EQ(refused.data(), nullptr);
    // A file shorter than the head is shown whole; a missing one is not declined.
    const FileBytes small(dir.Write("c.bin", Bytes{'Y', 1}), SIZE_MAX, startsWithY);
    EXPECT_EQ(seenHead, 2u);
    EXPECT_TRUE(small.complete());
    EXPECT_FALSE(FileBytes((dir.path() / "missing").string(), SIZE_MAX, startsWithY).declined());
}

// A file that cannot be read is told apart from one that is not the format.
TEST(FileBytes, UnreadableFilesAreNotedAsSuch) {
    TempDir dir;
    for (const LoadGroup group : {LoadGroup::Standard, LoadGroup::Pcx}) {
        Picture picture;
        EXPECT_EQ(DecodeFileForGroup(group, (dir.path() / "missing.png").string(), picture), ReadResult::NotMine);
        EXPECT_EQ(TakeReadWhy().fault, ReadFault::Unreadable);
        EXPECT_EQ(DecodeFileForGroup(group, dir.Write("text.png", "plain text"), picture),
                  group == LoadGroup::Standard ? ReadResult::Failed : ReadResult::NotMine);
        EXPECT_EQ(TakeReadWhy().fault, ReadFault::NotThisFormat);
    }
}

// A huge file no reader wants, or one larger than any picture of its format
// can be, is turned down after its head: the dispatch's answers stay those a
// whole read would give (the standard loader fails, the others leave the
// picture), and the file costs no memory. The files are sparse.
TEST(FileBytes, HugeFilesCostOnlyTheirHead) {
    TempDir dir;
    const auto sparse = [&](const std::string& name, const Bytes& head, std::uintmax_t size) {
        const std::string path = dir.Write(name, head);
        std::filesystem::resize_file(path, size);
        return path;
    };
    constexpr std::uintmax_t kHuge = std::uintmax_t{1536} << 20;
    const Bytes pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes pcxHeader(128, 0);  // 8 bits, one plane, 16 x 16
    pcxHeader[0] = 10, pcxHeader[1] = 5, pcxHeader[2] = 1, pcxHeader[3] = 8, pcxHeader[65] = 1;
    pcxHeader[66] = 16, pcxHeader[10] = 15;
    const struct Case {
        std::string path;
        LoadGroup group;
        ReadResult result;
        ReadFault fault;
    } cases[] = {
        {sparse("zeros.png", {}, kHuge), LoadGroup::Standard, ReadResult::Failed, ReadFault::NotThisFormat},
        {sparse("zeros.ico", {}, kHuge), LoadGroup::Icon, ReadResult::NotMine, ReadFault::NotThisFormat},
        {sparse("zeros.dds", {}, kHuge), LoadGroup::Dds, ReadResult::NotMine, ReadFault::NotThisFormat},
        {sparse("zeros.iff", {}, kHuge), LoadGroup::Iff, ReadResult::NotMine, ReadFault::NotThisFormat},
        {sparse("huge.png", pngSignature, std::uintmax_t{5} << 30), LoadGroup::Standard, ReadResult::Failed,
         ReadFault::TooLarge},
        {sparse("huge.pcx", pcxHeader, std::uintmax_t{3} << 30), LoadGroup::Pcx, ReadResult::NotMine,
         ReadFault::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ChildRun run = RunInChild(
            [](const void* context) {
                const Case& c = *static_cast<const Case*>(context);
                Picture picture;
                const bool result = DecodeFileForGroup(c.group, c.path, picture) == c.result;
                return result && TakeReadWhy().fault == c.fault && picture.Empty() ? 0 : 1;
            },
            &c, std::uint64_t{512} << 20);
        EXPECT_EQ(run.status, 0);
        EXPECT_LT(run.growthKib, 64 * 1024);
    }
}

}  // namespace
}  // namespace glimra::test
