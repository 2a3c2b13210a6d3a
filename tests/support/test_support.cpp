/*
 * Backs the test helpers with real system resources: folders on disk, forked processes and the
 * program's global image slots. The child runner compares the parent's resident size before the
 * fork with the child's peak, so a test can bound the memory a piece of work needs. The slot
 * helpers decode into a local picture and hand it over through PlaceReadResult, after which
 * PixelArgb can read the slot back. The fixture resets the shared slots, view state and platform
 * pointer around each test.
 */
#include "tests/support/test_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include <random>

#include "core/load_dispatch.h"
#include "core/view_state.h"
#include "shell/view_layout.h"

namespace glimra::test {

TempDir::TempDir() {
    std::random_device rd;
    // create_directory returns false when the name is already taken, so the loop draws another
    // number; other errors throw.
    for (;;) {
        path_ = std::filesystem::temp_directory_path() /
                ("glimra-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const {
    const auto full = path_ / name;
    std::ofstream out(full, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return full.string();
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
    return Write(name, Bytes(text.begin(), text.end()));
}

namespace {

long ResidentKib() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    // statm counts pages: with 4096-byte pages, 300 resident pages give 300 * 4 = 1200 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

ChildRun RunInChild(int (*body)(const void* context), const void* context, std::uint64_t limitBytes) {
    // Output still buffered at the fork would be copied into the child and could appear twice.
    std::fflush(nullptr);
    const long before = ResidentKib();
    const pid_t child = fork();
    if (child == 0) {
        if (!kSanitized) {
            const rlimit limit{limitBytes, limitBytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        // _exit skips the exit handlers and static destructors inherited from the test program.
        _exit(body(context));
    }
    ChildRun run;
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return run;
    // Only the low 8 bits of body's result survive: 256 arrives as 0.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.growthKib = usage.ru_maxrss - before;
    return run;
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string CorpusDir() {
    const std::filesystem::path dir(GLIMRA_CORPUS_DIR);
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return std::filesystem::canonical(dir, ec).string();
    return {};
}

std::uint32_t PixelArgb(ImageNumber slot, std::int64_t x, std::int64_t y) {
    const Image* image = SlotImage(slot);
    // The marker's alpha is 0xDE, so no 24-bit pixel can equal it.
    if (!image || x < 0 || y < 0 || x >= image->width || y >= image->height) return 0xDEADBEEF;
    const std::uint8_t* p = image->Row(y) + x * (image->depth == 24 ? 3 : 4);
    const std::uint32_t alpha = image->depth == 24 ? 255u : p[3];
    // Bytes are stored blue first: 30, 200, 10 at 24 bits give 0xFF0AC81E.
    return alpha << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

void StoreTest::SetUp() {
    FreeAllSlots();
    View() = ViewState{};
    SetCurrentPlatform(&platform);
    // What the shell's start-up connects: the picture area and the box.
    ConnectLoadView();
}

void StoreTest::TearDown() {
    // The platform is a member of the fixture, so the global pointer must be dropped before it is
    // destroyed.
    SetCurrentPlatform(nullptr);
    SetLoadView({});
    FreeAllSlots();
}

ReadResult ReadIntoSlot(ReadResult (*read)(ByteSpan, Picture&), const Bytes& bytes, ImageNumber slot) {
    Picture picture;
    const ReadResult result = read({bytes.data(), bytes.size()}, picture);
    // Runs whatever the result, since a failed read must also empty the slot.
    PlaceReadResult(slot, result, std::move(picture));
    return result;
}

ReadResult LoadIntoSlot(ReadResult (*load)(const std::string&, Picture&), const std::string& path,
                        ImageNumber slot) {
    Picture picture;
    const ReadResult result = load(path, picture);
    PlaceReadResult(slot, result, std::move(picture));
    return result;
}

}  // namespace glimra::test
