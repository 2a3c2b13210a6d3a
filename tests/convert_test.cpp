// glimra-convert as scripts use it: outputs, exit codes, messages.
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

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
        {"'" + bad + "' -", 1, "no picture"},
        {"'" + movie + "' -", 1, "movie"},
        {"'" + other + "' -", 1, "not an extension"},
        {"'" + good + "'", 2, "Usage"},
        {"'" + good + "' out.jpg", 2, "must end in"},
        {"'" + good + "' '" + (dir.path() / "no" / "dir.png").string() + "'", 1, "cannot write"},
        {"--help", 0, "Usage"},
        {"--version", 0, "glimra-convert"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = Convert(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
}

TEST_F(ConvertTest, EmptyAtariFileGivesTheBlackFallbackPicture) {
    const std::string input = dir.Write("empty.pi3", Bytes{});
    const ToolRun run = Convert("'" + input + "' -");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("P7\nWIDTH 640\nHEIGHT 400\n", 0), 0u);
}

}  // namespace
}  // namespace glimra::test
