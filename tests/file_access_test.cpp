// The file layer under the readers, the converter and the settings: opening
// that cannot hang, identity, and writes that never leave half a file.
#include "core/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

namespace fs = std::filesystem;

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Write(FileReplacement& file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file.stream()) == text.size();
}

std::string Text(const std::string& path) {
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(FileAccessTest, OpensWithoutHangingAndTellsFilesApart) {
    TempDir dir;
    const std::string file = dir.Write("a.png", std::string(1000, 'a'));
    const std::string fifo = (dir.path() / "fifo.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO without a writer would block a plain open for good.
    const int fd = OpenForReading(fifo);
    ASSERT_GE(fd, 0);
    FileFacts facts;
    EXPECT_TRUE(FactsOfOpenFile(fd, facts));
    EXPECT_FALSE(facts.regular);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "a child program would inherit it";
    close(fd);
    EXPECT_LT(OpenForReading((dir.path() / "missing.png").string()), 0);
    EXPECT_EQ(errno, ENOENT);

    const struct {
        const char* what;
        std::string path;
        std::int64_t size;
    } sizes[] = {{"file", file, 1000}, {"FIFO", fifo, 0}, {"folder", dir.path().string(), 0},
                 {"nothing", (dir.path() / "missing").string(), -1}};
    for (const auto& c : sizes) EXPECT_EQ(FileSizeOf(c.path), c.size) << c.what;

    // Two names of one file are the same file, a copy is not.
    fs::create_hard_link(file, dir.path() / "hard.png");
    fs::create_symlink(file, dir.path() / "soft.png");
    fs::copy_file(file, dir.path() / "copy.png");
    FileFacts original, hard, soft, copy;
    std::string resolved;
    ASSERT_TRUE(FactsOf(file, original));
    ASSERT_TRUE(FactsOf((dir.path() / "hard.png").string(), hard));
    ASSERT_TRUE(FactsOf((dir.path() / "soft.png").string(), soft, &resolved));
    ASSERT_TRUE(FactsOf((dir.path() / "copy.png").string(), copy));
    EXPECT_TRUE(original.regular);
    EXPECT_EQ(original.size, 1000);
    EXPECT_TRUE(original.SameFile(hard));
    EXPECT_TRUE(original.SameFile(soft));
    EXPECT_FALSE(original.SameFile(copy));
    EXPECT_EQ(resolved, fs::canonical(file).string());

    // A dangling link takes its name, though nothing is behind it.
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling.png");
    EXPECT_TRUE(NameTaken((dir.path() / "dangling.png").string()));
    EXPECT_FALSE(FactsOf((dir.path() / "dangling.png").string(), copy));
    EXPECT_FALSE(NameTaken((dir.path() / "free.png").string()));
}

// The destination changes only at Commit, all at once; nothing written
// under a temporary name is left behind either way.
TEST(FileAccessTest, ReplacementTakesTheNameOnlyWhenWhole) {
    TempDir dir;
    const std::string old = dir.Write("out.png", "old content");
    const std::string fresh = (dir.path() / "new.png").string();
    {
        FileReplacement file;
        ASSERT_TRUE(file.Open(old, true));
        ASSERT_TRUE(Write(file, "new"));
        std::fflush(file.stream());
        EXPECT_EQ(Text(old), "old content") << "replaced before Commit";
        file.Abandon();
        EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"out.png"});
        // Abandoned by going out of scope, too.
        ASSERT_TRUE(file.Open(fresh, false));
        ASSERT_TRUE(Write(file, "x"));
    }
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"out.png"});

    // Without replace a taken name fails at once, and a name taken while the
    // file was being written fails at Commit: the other file stays.
    FileReplacement file;
    EXPECT_FALSE(file.Open(old, false));
    EXPECT_EQ(errno, EEXIST);
    ASSERT_TRUE(file.Open(fresh, false));
    ASSERT_TRUE(Write(file, "mine"));
    dir.Write("new.png", "someone else's");
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Text(fresh), "someone else's");
    fs::remove(fresh);
    ASSERT_TRUE(file.Open((dir.path() / "late.png").string(), false));
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "late.png");
    EXPECT_FALSE(file.Commit()) << "a dangling link that appeared was replaced";
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
    fs::remove(dir.path() / "late.png");

    // A new file is 0666 less the umask; a replaced one keeps its mode.
    const mode_t mask = umask(027);
    ASSERT_TRUE(file.Open(fresh, false));
    ASSERT_TRUE(Write(file, "made"));
    EXPECT_TRUE(file.Commit());
    umask(mask);
    EXPECT_EQ(Text(fresh), "made");
    struct stat info {};
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ASSERT_EQ(chmod(old.c_str(), 0604), 0);
    ASSERT_TRUE(file.Open(old, true));
    ASSERT_TRUE(Write(file, "replaced"));
    EXPECT_TRUE(file.Commit());
    EXPECT_EQ(Text(old), "replaced");
    ASSERT_EQ(stat(old.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0604u);
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"new.png", "out.png"}));
}

// A thumbnail service makes an empty file, hands its name to the thumbnailer
// and reads the result through the descriptor it kept: that file is filled,
// not replaced, and emptied again when the write fails.
TEST(FileAccessTest, AnEmptyFileIsFilledInPlace) {
    TempDir dir;
    const std::string made = dir.Write("tumbler-1234.png", "");
    const int kept = open(made.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    FileReplacement file;
    ASSERT_TRUE(file.Open(made, true));
    ASSERT_TRUE(Write(file, "half a picture"));
    file.Abandon();
    EXPECT_EQ(Text(made), "");
    ASSERT_TRUE(file.Open(made, true));
    ASSERT_TRUE(Write(file, "thumbnail"));
    ASSERT_TRUE(file.Commit());
    char buffer[32] = {};
    EXPECT_EQ(pread(kept, buffer, sizeof buffer, 0), 9);
    EXPECT_EQ(std::string(buffer), "thumbnail");
    close(kept);
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"tumbler-1234.png"});
}

TEST(FileAccessTest, ReplacementThroughALinkReplacesTheFileBehindIt) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    const std::string target = dir.Write("real/picture.png", "old");
    const fs::path link = dir.path() / "link.png";
    fs::create_symlink(target, link);
    FileReplacement file;
    ASSERT_TRUE(file.Open(link.string(), true));
    ASSERT_TRUE(Write(file, "new"));
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Text(target), "new");
    EXPECT_EQ(NamesIn(dir.path() / "real"), std::vector<std::string>{"picture.png"});
}

}  // namespace
}  // namespace glimra::test
