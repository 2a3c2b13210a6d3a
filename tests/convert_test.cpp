// glimra-convert as scripts use it: outputs, exit codes, messages.
#include <png.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "tests/support/fixtures.h"
#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

struct ToolRun {
    int status;
    std::string out;
};

ToolRun Convert(const std::string& arguments) {
    const char* tool = std::getenv("GLIMRA_CONVERT");
    const std::string command = std::string(tool ? tool : "glimra-convert") + " " + arguments + " 2>&1";
    ToolRun run{-1, {}};
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("GLIMRA_CONVERT")) GTEST_SKIP() << "GLIMRA_CONVERT not set (run through ctest)";
    }
    TempDir dir;
};

TEST_F(ConvertTest, WritesPamToStandardOutput) {
    const Bytes rgba = {10, 20, 30, 40, 50, 60, 70, 80};
    const std::string input = dir.Write("in.png", EncodePng(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba));
    const ToolRun run = Convert("'" + input + "' -");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string header = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    ASSERT_EQ(run.out.substr(0, header.size()), header);
    EXPECT_EQ(run.out.substr(header.size()), std::string(rgba.begin(), rgba.end()));
}

TEST_F(ConvertTest, PngRoundTripKeepsPixelsTopRowFirst) {
    const Bytes rgb = {1, 2, 3, 4, 5, 6};
    const std::string input = dir.Write("in.PNG", EncodePng(1, 2, PNG_COLOR_TYPE_RGB, 8, rgb));
    const std::string output = (dir.path() / "out.png").string();
    ASSERT_EQ(Convert("'" + input + "' '" + output + "'").status, 0);
    // Decoding our own output again gives the same picture, and it stays RGB.
    const ToolRun again = Convert("'" + output + "' -");
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.out.substr(again.out.size() - 8), std::string("\x01\x02\x03\xFF\x04\x05\x06\xFF", 8));
    const Bytes written = ReadFileBytes(output);
    ASSERT_GT(written.size(), 26u);
    EXPECT_EQ(written[25], PNG_COLOR_TYPE_RGB);
}

TEST_F(ConvertTest, ExitCodesAndReasons) {
    const std::string good = dir.Write("good.png", EncodePng(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}));
    const std::string bad = dir.Write("bad.png", "nope");
    const std::string movie = dir.Write("clip.mp4", "movie");
    const std::string other = dir.Write("notes.txt", "text");
    const struct {
        std::string arguments;
        int status;
        const char* says;
    } cases[] = {
        {"'" + bad + "' -", 1, "not this format"},
        {"'" + movie + "' -", 1, "movie"},
        {"'" + other + "' -", 1, "not an extension"},
        {"'" + good + "'", 2, "Usage"},
        {"'" + good + "' out.jpg", 2, "must end in"},
        {"'" + good + "' '" + (dir.path() / "no" / "dir.png").string() + "'", 1, "cannot write"},
        {"--help", 0, "Usage"},
        {"--version", 0, "glimra-convert"},
        // A name that is no readable file is never a picture, not even for the
        // loaders that otherwise fall back to a black screen.
        {Quoted((dir.path() / "missing.pi1").string()) + " -", 1, "cannot read"},
        {Quoted(dir.path().string() + "/") + " -", 1, "cannot read"},
        {"-o " + Quoted(dir.path().string()), 2, "Usage"},
        {"-o a -o b '" + good + "'", 2, "Usage"},
        {"-x '" + good + "' -", 2, "unknown option"},
        {"-q '" + good + "' -", 2, "Usage"},
        {"-f '" + good + "' -", 2, "Usage"},
        {"-o '" + good + "/sub' '" + good + "'", 1, "cannot create"},
        {"-j 0 -o out '" + good + "'", 2, "N must be a whole number from 1 to 256"},
        {"-j 257 -o out '" + good + "'", 2, "N must be"},
        {"-j -2 -o out '" + good + "'", 2, "N must be"},
        {"--jobs=2x -o out '" + good + "'", 2, "N must be"},
        {"--jobs= -o out '" + good + "'", 2, "N must be"},
        {"-o out '" + good + "' -j", 2, "Usage"},
        {"-j 2 -j 2 -o out '" + good + "'", 2, "Usage"},
        {"-j 2 '" + good + "' -", 2, "Usage"},
        {"--thumbnail 8 -j 2 '" + good + "' x.png", 2, "Usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = Convert(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
}

// Each input that gives no picture is told apart: not the format, cut short,
// over the size limit (with the size claimed), a kind that is not read.
TEST_F(ConvertTest, SaysWhyNoPictureCameOut) {
    const auto seed = [](const std::string& name) {
        return ReadFileBytes(std::string(GLIMRA_SOURCE_DIR) + "/fuzz/corpus/standard/" + name);
    };
    Bytes dx10(148, 0);  // a DDS header whose pixel format defers to the DX10 header after it
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) dx10[at + i] = static_cast<std::uint8_t>(v >> 8 * i);
    };
    put32(0, 0x20534444), put32(4, 124), put32(12, 4), put32(16, 4), put32(76, 32), put32(80, 4);
    put32(84, 0x30315844);  // "DX10"
    Bytes pcx(128 + 769 + 16, 0);  // 24-bit PCX: three planes
    pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[65] = 3, pcx[66] = 4, pcx[8] = 3, pcx[10] = 3;
    Bytes anim = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'N', 'I', 'M', 0, 0, 0, 0};
    Bytes png = EncodePng(64, 64, PNG_COLOR_TYPE_RGB, 8, Bytes(64 * 64 * 3, 0x5A));
    png.resize(png.size() - 30);  // into the picture data
    const std::string zeros = dir.Write("zeros.png", Bytes{});
    std::filesystem::resize_file(zeros, std::uintmax_t{1536} << 20);  // sparse
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::string huge = dir.Write("huge.png", signature);
    std::filesystem::resize_file(huge, std::uintmax_t{5} << 30);

    const struct {
        std::string input;
        std::string says;
    } cases[] = {
        {dir.Write("text.png", "not a picture"), "not this format"},
        {zeros, "not this format"},
        {huge, "over the size limit: a file of 5368709120 bytes"},
        {dir.Write("big.jpg", seed("forged_progressive_20000.jpg")), "over the size limit: 20000 x 20000"},
        {dir.Write("forged.jpg", seed("forged_progressive_16000.jpg")),
         "truncated: 280 bytes cannot hold 16000 x 16000"},
        {dir.Write("forged.webp", seed("forged_lossless_16000.webp")), "truncated: 38 bytes cannot hold 16000 x 16000"},
        {dir.Write("cut.png", png), "truncated"},
        {dir.Write("forged.tiff", seed("forged_strip_16000.tiff")), "damaged data: TIFF"},
        {dir.Write("new.dds", dx10), "a kind Glimra View does not read: DDS: DX10 header"},
        {dir.Write("deep.pcx", pcx), "a kind Glimra View does not read: PCX: version 5, 8 bits, 3 planes"},
        {dir.Write("anim.iff", anim), "a kind Glimra View does not read: IFF: FORM ANIM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const ToolRun run = Convert(Quoted(c.input) + " -");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out.rfind("glimra-convert: " + c.input + ": " + c.says, 0), 0u) << run.out;
    }
}

TEST_F(ConvertTest, EmptyAtariFileGivesTheBlackFallbackPicture) {
    const std::string input = dir.Write("empty.pi3", Bytes{});
    const ToolRun run = Convert("'" + input + "' -");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("P7\nWIDTH 640\nHEIGHT 400\n", 0), 0u);
}

// The PAM pixels glimra-convert reads back from a file it wrote.
std::string PixelsOf(const std::string& path) {
    const ToolRun run = Convert(Quoted(path) + " -");
    const std::string end = "ENDHDR\n";
    const std::size_t at = run.out.find(end);
    return run.status == 0 && at != std::string::npos ? run.out.substr(at + end.size()) : "status " + std::to_string(run.status);
}

TEST_F(ConvertTest, BatchWritesTheGoodFilesAndNamesTheBrokenOnes) {
    std::filesystem::create_directory(dir.path() / "in");
    const std::string red = dir.Write("in/red.png", EncodePng(1, 1, PNG_COLOR_TYPE_RGB, 8, {255, 0, 0}));
    const std::string grey = dir.Write("in/grey.JPG", EncodeJpeg(2, 2, 1, {128, 128, 128, 128}));
    // After a picture, a broken file whose loader leaves the slot alone must
    // not come out as the previous picture under its own name.
    const std::string brokenDds = dir.Write("in/broken.dds", "DDS nothing");
    const std::string brokenPng = dir.Write("in/broken2.png", "not a png");
    const std::string movie = dir.Write("in/clip.mp4", "movie");
    const std::string text = dir.Write("in/notes.txt", "text");
    const std::string missing = (dir.path() / "in" / "gone.pcx").string();
    const std::string out = (dir.path() / "out" / "new").string();
    const ToolRun run = Convert("-o " + Quoted(out) + " " + Quoted(red) + " " + Quoted(brokenDds) + " " + Quoted(grey) +
                                " " + Quoted(brokenPng) + " " + Quoted(movie) + " " + Quoted(text) + " " + Quoted(missing));
    EXPECT_EQ(run.status, 1) << run.out;

    EXPECT_EQ(PixelsOf(out + "/red.png"), std::string("\xFF\x00\x00\xFF", 4));
    std::string grey4;
    for (int i = 0; i < 4; ++i) grey4 += std::string("\x80\x80\x80\xFF", 4);
    EXPECT_EQ(PixelsOf(out + "/grey.png"), grey4);
    const struct {
        std::string input;
        const char* reason;
        const char* output;
    } failures[] = {
        {brokenDds, "not this format", "broken.png"}, {brokenPng, "not this format", "broken2.png"},
        {movie, "a movie", "clip.png"},         {text, "not an extension", "notes.png"},
        {missing, "cannot read", "gone.png"},
    };
    const std::size_t summary = run.out.find("5 of 7 inputs failed: ");
    ASSERT_NE(summary, std::string::npos) << run.out;
    for (const auto& f : failures) {
        SCOPED_TRACE(f.input);
        EXPECT_NE(run.out.find(f.input + ": " + f.reason), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(f.input, summary), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(out + "/" + f.output));
    }
    EXPECT_EQ(run.out.find(red, summary), std::string::npos) << "a good input named as failed";
    EXPECT_EQ(run.out.find("/7"), std::string::npos) << "progress shown for a handful of inputs";
}

TEST_F(ConvertTest, BatchNamesNeverClashNorOverwriteAnInput) {
    const Bytes pixel = EncodePng(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3});
    const std::string png = dir.Write("a.png", pixel);
    const std::string jpg = dir.Write("a.jpg", EncodeJpeg(1, 1, 3, {200, 100, 50}));
    const std::string lone = dir.Write("b.png", pixel);
    // Into the inputs' own folder: a.png and b.png would be overwritten by
    // their own outputs, a.png and a.jpg would share one name.
    const ToolRun run = Convert("-o " + Quoted(dir.path().string()) + " " + Quoted(png) + " " + Quoted(jpg) + " " +
                                Quoted(lone));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadFileBytes(png), pixel);
    EXPECT_EQ(ReadFileBytes(lone), pixel);
    EXPECT_EQ(PixelsOf(png + ".png"), std::string("\x01\x02\x03\xFF", 4));
    EXPECT_EQ(PixelsOf(lone + ".png"), std::string("\x01\x02\x03\xFF", 4));
    EXPECT_EQ(PixelsOf(jpg + ".png").size(), 4u);

    // The same file name from two folders cannot both be written: the second fails.
    std::filesystem::create_directory(dir.path() / "sub");
    const std::string other = dir.Write("sub/a.png", pixel);
    const ToolRun twice = Convert("-o " + Quoted((dir.path() / "out").string()) + " " + Quoted(png) + " " + Quoted(other));
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.out.find(other + ": same output name as " + png), std::string::npos) << twice.out;
}

// A file that was in the output folder before the run is someone's work: the
// batch falls back to the whole name, fails when that is taken too, and
// replaces only when asked to. The two-argument form writes where it is told.
TEST_F(ConvertTest, BatchNeverReplacesAFileThatWasThere) {
    const Bytes photo(2048, 0x5A);  // not even a picture: only its bytes matter
    const struct {
        const char* what;
        const char* options;
        std::vector<const char*> there;  // files in DIR before the run
        const char* link;                // a dangling link x.png -> this, when set
        int status;
        const char* written;             // the output that holds the picture, or null
        const char* says;
    } cases[] = {
        {"x.png there", "", {"x.png"}, nullptr, 0, "x.jpg.png", ""},
        {"both names there", "", {"x.png", "x.jpg.png"}, nullptr, 1, nullptr, "x.jpg: exists: "},
        {"dangling link", "", {}, "elsewhere.png", 0, "x.jpg.png", ""},
        {"-f replaces", "-f ", {"x.png"}, nullptr, 0, "x.png", ""},
        {"--overwrite replaces", "--overwrite ", {"x.png", "x.jpg.png"}, nullptr, 0, "x.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path folder = dir.path() / c.what;
        std::filesystem::create_directories(folder / "in");
        const std::string input = dir.Write(std::string(c.what) + "/in/x.jpg", EncodeJpeg(1, 1, 1, {77}));
        for (const char* name : c.there) dir.Write(std::string(c.what) + "/" + name, photo);
        if (c.link) std::filesystem::create_symlink(folder / c.link, folder / "x.png");

        const ToolRun run = Convert(std::string(c.options) + "-o " + Quoted(folder.string()) + " " + Quoted(input));
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        for (const char* name : c.there) {
            if (c.written && std::string(name) == c.written) continue;
            EXPECT_EQ(ReadFileBytes((folder / name).string()), photo) << name;
        }
        if (c.link) {
            EXPECT_FALSE(std::filesystem::exists(folder / c.link)) << "written through the link";
        }
        if (c.written) {
            EXPECT_EQ(PixelsOf((folder / c.written).string()), std::string("\x4D\x4D\x4D\xFF", 4));
        }
    }

    const std::string input = (dir.path() / "x.png there" / "in" / "x.jpg").string();
    const std::string named = dir.Write("named.png", photo);
    const ToolRun run = Convert(Quoted(input) + " " + Quoted(named));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(PixelsOf(named), std::string("\x4D\x4D\x4D\xFF", 4));
}

// Every way of writing a file, on a file system with no room left: the write
// fails, and the file that was under the output's name keeps its content, no
// temporary file stays behind. Room made, the same runs replace the file.
TEST_F(ConvertTest, AFailedWriteLeavesTheOldOutputWhole) {
    const std::filesystem::path disk = dir.path() / "disk";
    std::filesystem::create_directory(disk);
    if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "skipped: cannot mount a small tmpfs (needs root): " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{disk.string()};

    // Noise does not compress: its PNG is about as large as its pixels.
    std::mt19937 noise(7);
    Bytes pixels(40 * 40 * 3);
    for (auto& byte : pixels) byte = static_cast<std::uint8_t>(noise());
    const Bytes picture = EncodePng(40, 40, PNG_COLOR_TYPE_RGB, 8, pixels);
    const std::string input = dir.Write("photo.png", picture);
    const std::string photo = (disk / "photo.png").string();
    const std::string filler = (disk / "filler").string();
    const auto fill = [&] {
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {}
        close(fd);
    };

    // What was there: a smaller picture, and a PAM file.
    const Bytes small = EncodePng(2, 2, PNG_COLOR_TYPE_RGB, 8, Bytes(12, 0x33));
    const std::string pam = (disk / "photo.pam").string();
    const struct {
        const char* what;
        std::string arguments;
        std::string output;
        std::size_t pixels;  // in the PNG once written
    } cases[] = {
        {"INPUT OUTPUT", Quoted(input) + " " + Quoted(photo), photo, 40 * 40},
        {"onto itself", Quoted(photo) + " " + Quoted(photo), photo, 2 * 2},
        {"PAM", Quoted(input) + " " + Quoted(pam), pam, 40 * 40},
        {"-f -o DIR", "-f -o " + Quoted(disk.string()) + " " + Quoted(input), photo, 40 * 40},
        {"--thumbnail", "--thumbnail 32 " + Quoted(input) + " " + Quoted(photo), photo, 32 * 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(filler);
        dir.Write("disk/photo.png", small);
        dir.Write("disk/photo.pam", "P7 of another day");
        const Bytes before = ReadFileBytes(c.output);
        fill();
        const ToolRun failed = Convert(c.arguments);
        EXPECT_EQ(failed.status, 1) << failed.out;
        EXPECT_NE(failed.out.find("write error on " + c.output), std::string::npos) << failed.out;
        EXPECT_EQ(ReadFileBytes(c.output), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk), {}), 3) << "a temporary file was left";

        std::filesystem::remove(filler);
        const ToolRun done = Convert(c.arguments);
        EXPECT_EQ(done.status, 0) << done.out;
        if (c.output == pam) {
            const Bytes written = ReadFileBytes(pam);
            EXPECT_EQ(std::string(written.begin(), written.end()), Convert(Quoted(input) + " -").out);
        } else {
            EXPECT_EQ(PixelsOf(c.output).size(), c.pixels * 4);
        }
    }
}

TEST_F(ConvertTest, BatchShowsProgressForManyInputsUnlessQuiet) {
    std::string inputs;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back(std::to_string(i).append(".png"));
        inputs.append(" ").append(Quoted(dir.Write(names.back(), EncodePng(1, 1, PNG_COLOR_TYPE_RGB, 8, {9, 9, 9}))));
    }
    const std::string out = Quoted((dir.path() / "out").string());
    const ToolRun loud = Convert("-o " + out + inputs);
    ASSERT_EQ(loud.status, 0) << loud.out;
    EXPECT_NE(loud.out.find("1/12 "), std::string::npos) << loud.out;
    EXPECT_NE(loud.out.find("12/12 "), std::string::npos) << loud.out;
    EXPECT_NE(loud.out.find("12 pictures written"), std::string::npos) << loud.out;
    for (const std::string& name : names) EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / name)) << name;
    const ToolRun quiet = Convert("-q --output=" + out + inputs);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
}

// Workers side by side write the very files one writes, and the messages,
// progress and exit status come in the input order whatever finishes first.
TEST_F(ConvertTest, BatchOnManyWorkersMatchesOneWorker) {
    std::filesystem::create_directories(dir.path() / "in" / "sub");
    std::vector<std::string> inputs;
    std::mt19937 random(22);
    for (int i = 0; i < 14; ++i) {
        // Sizes apart so that the workers finish out of order.
        const int side = i % 3 == 0 ? 300 : 2;
        Bytes rgb(std::size_t(side) * side * 3);
        for (auto& byte : rgb) byte = std::uint8_t(random());
        inputs.push_back(dir.Write("in/p" + std::to_string(i) + ".png", EncodePng(side, side, PNG_COLOR_TYPE_RGB, 8, rgb)));
    }
    inputs.insert(inputs.begin() + 2, dir.Write("in/broken.dds", "DDS nothing"));
    inputs.insert(inputs.begin() + 5, dir.Write("in/empty.pi1", Bytes{}));
    inputs.insert(inputs.begin() + 7, dir.Write("in/sub/p1.png", "not a png"));  // clashes with in/p1.png
    inputs.insert(inputs.begin() + 9, (dir.path() / "in" / "gone.pcx").string());
    inputs.insert(inputs.begin() + 11, dir.Write("in/taken.jpg", EncodeJpeg(1, 1, 3, {1, 2, 3})));
    inputs.push_back(dir.Write("in/notes.txt", "text"));
    std::string arguments;
    for (const std::string& input : inputs) arguments.append(" ").append(Quoted(input));

    const auto run = [&](const std::string& jobs, const std::string& folder) {
        const std::filesystem::path out = dir.path() / folder;
        std::filesystem::create_directory(out);
        // Both names of this input are already taken: it fails.
        dir.Write(folder + "/taken.png", Bytes{1});
        dir.Write(folder + "/taken.jpg.png", Bytes{2});
        ToolRun result = Convert(jobs + " -o " + Quoted(out.string()) + arguments);
        // The folder's own name is the one difference allowed.
        std::string said;
        std::size_t from = 0;
        for (std::size_t at; (at = result.out.find(out.string(), from)) != std::string::npos;
             from = at + out.string().size())
            said += result.out.substr(from, at - from) + "OUT";
        result.out = said + result.out.substr(from);
        std::map<std::string, Bytes> files;
        for (const auto& entry : std::filesystem::directory_iterator(out))
            files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
        return std::make_pair(result, files);
    };
    const auto [one, oneFiles] = run("-j 1", "one");
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.out.find("5 of 20 inputs failed: "), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("20/20 "), std::string::npos) << one.out;
    EXPECT_EQ(oneFiles.size(), 14u + 1 + 2);  // the pictures, the Atari black screen, the two taken names
    EXPECT_EQ(oneFiles.count("empty.png"), 1u);
    for (const char* jobs : {"-j 2", "--jobs=7", "--jobs 32", ""}) {
        SCOPED_TRACE(jobs);
        const auto [many, manyFiles] = run(jobs, std::string("many") + std::to_string(std::strlen(jobs)));
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
        EXPECT_TRUE(manyFiles == oneFiles);
    }
}

// The form a thumbnailer runs: fit in SIZE x SIZE, PNG whatever the name.
TEST_F(ConvertTest, ThumbnailAveragesIntoTheSquare) {
    // 8 x 4 of alternating black and white columns: averaging gives grey,
    // picking the nearest pixel would give black or white.
    Bytes stripes;
    for (int i = 0; i < 32; ++i) stripes.push_back(i % 2 ? 255 : 0);
    const std::string input = dir.Write("stripes.png", EncodePng(8, 4, PNG_COLOR_TYPE_GRAY, 8, stripes));
    const std::string output = (dir.path() / "thumb-without-extension").string();
    const ToolRun run = Convert("--thumbnail 4 " + Quoted(input) + " " + Quoted(output));
    ASSERT_EQ(run.status, 0) << run.out;
    const Bytes written = ReadFileBytes(output);
    ASSERT_GT(written.size(), 8u);
    EXPECT_EQ(png_sig_cmp(written.data(), 0, 8), 0);
    std::filesystem::rename(output, output + ".png");
    std::string grey;
    for (int i = 0; i < 8; ++i) grey += std::string("\x80\x80\x80\xFF", 4);
    EXPECT_EQ(PixelsOf(output + ".png"), grey);

    const struct {
        std::string arguments;
        int status;
        const char* says;
    } cases[] = {
        {"--thumbnail 0 " + Quoted(input) + " x.png", 2, "SIZE"},
        {"--thumbnail 12x " + Quoted(input) + " x.png", 2, "SIZE"},
        {"--thumbnail 64 " + Quoted(input), 2, "Usage"},
        {"--thumbnail 64 -o " + Quoted(dir.path().string()) + " " + Quoted(input), 2, "Usage"},
        {"--thumbnail 64 " + Quoted(dir.Write("bad.pcx", "no")) + " x.png", 1, "not this format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun failed = Convert(c.arguments);
        EXPECT_EQ(failed.status, c.status);
        EXPECT_NE(failed.out.find(c.says), std::string::npos) << failed.out;
    }
}

TEST_F(ConvertTest, ReadsWebpAvifHeifAndJpegXl) {
    for (const char* seed : {"quad_lossy.webp", "quad.avif", "quad.heic", "quad_alpha.jxl"}) {
        SCOPED_TRACE(seed);
        const std::string input = std::string(GLIMRA_SOURCE_DIR) + "/fuzz/corpus/standard/" + seed;
        EXPECT_EQ(PixelsOf(input).size(), 16u * 16u * 4u);
    }
}

}  // namespace
}  // namespace glimra::test
