// A fixture for the window shell: an empty store, a recording platform with
// a 1920 x 1080 display, its own home folder for the settings file, and
// helpers that make small picture files with known pixels.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "core/file_list.h"
#include "core/load_dispatch.h"
#include "core/picture_cache.h"
#include "core/read_ahead.h"
#include "core/view_state.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "shell/view_layout.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_support.h"

namespace glimra::test {

class ShellTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        Files() = FileList{};
        SetStepFollowUp(nullptr);
        platform.profileFolder = home.path().string();
    }
    void TearDown() override {
        // A start-up decodes its file on the read-ahead worker: let it end
        // inside the test that started it.
        PictureReadAhead().Finish();
        SetStepFollowUp(nullptr);
        Files() = FileList{};
        StoreTest::TearDown();
    }

    std::string SettingsFile() const { return (home.path() / SETTINGS_FILE_NAME).string(); }
    void WriteSettings(const std::string& text) const { home.Write(SETTINGS_FILE_NAME, text); }
    std::string ReadSettings() const {
        const Bytes bytes = ReadFileBytes(SettingsFile());
        return std::string(bytes.begin(), bytes.end());
    }

    // An RGB PNG whose pixel (x, y) is (x * 16 + 1, y * 16 + 1, 200), so
    // every pixel of a small picture is told apart.
    std::string Picture(const std::string& name, int width, int height) {
        Bytes rgb;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                rgb.push_back(static_cast<std::uint8_t>(x * 16 + 1));
                rgb.push_back(static_cast<std::uint8_t>(y * 16 + 1));
                rgb.push_back(200);
            }
        return pictures.Write(name, EncodePng(width, height, PNG_COLOR_TYPE_RGB, 8, rgb));
    }
    static std::uint32_t Expected(int x, int y) {
        return 0xFF000000u | std::uint32_t(x * 16 + 1) << 16 | std::uint32_t(y * 16 + 1) << 8 | 200u;
    }

    // Runs the start-up with these arguments; the window opens on the
    // headless display.
    void Start(const std::vector<std::string>& args = {}) { ASSERT_TRUE(StartUp(platform, args)); }
    // Runs the queued events up to and including the first close request.
    void RunQueued() { RunEventLoop(); }
    // Runs every queued event (resizes raised by the layout included).
    void Drain() {
        while (!platform.events.empty()) {
            const Event event = platform.WaitEvent(0);
            if (event.type == EventType::Close) continue;
            DispatchEvent(event);
        }
    }

    GadgetBox Box(int gadget) const { return platform.FindGadget(gadget)->box; }

    TempDir home;
    TempDir pictures;
};

// The shell with the decoded-picture cache trusting every file at once, so
// that the tests' fresh files are kept; empty before and after each test,
// with the read-ahead worker idle.
class CachedShellTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        DecodedPictures().Clear();
        DecodedPictures().SetTrustAfter(0);
    }
    void TearDown() override {
        ShellTest::TearDown();
        DecodedPictures().Clear();
        DecodedPictures().SetTrustAfter(2'000'000'000);
    }
    void Press(int key) {
        platform.PressKey(key);
        Drain();
    }
    // Sets the file's times hoursAgo back: a rewrite is then told apart
    // however fast it comes.
    static std::string Aged(const std::string& path, int hoursAgo = 1) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const timespec times[2] = {{now.tv_sec - 3600 * hoursAgo, 0}, {now.tv_sec - 3600 * hoursAgo, 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }
    static FileKey KeyOf(const std::string& path, LoadGroup group = LoadGroup::Standard) {
        FileKey key;
        EXPECT_TRUE(IdentifyFile(path, static_cast<int>(group), key));
        return key;
    }
};

}  // namespace glimra::test
