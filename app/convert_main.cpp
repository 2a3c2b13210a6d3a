// glimra-convert: decodes any file the viewer reads, with the same loader the
// viewer would choose for its extension, and writes the picture as PNG or PAM.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/png_writer.h"
#include "core/image_store.h"
#include "core/load_dispatch.h"
#include "core/text.h"

namespace {

constexpr const char* kUsage =
    "Usage: glimra-convert INPUT OUTPUT\n"
    "Decodes INPUT as Glimra View would (the loader is chosen by the extension)\n"
    "and writes the picture to OUTPUT: a .png file, a .pam file, or - for PAM\n"
    "on standard output.\n"
    "Exit status: 0 written, 1 no picture or write error, 2 usage error.\n";

bool EndsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && glimra::LowerCase(text.substr(text.size() - n)) == suffix;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace glimra;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("glimra-convert %s\n", GLIMRA_VERSION);
        return 0;
    }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string input = argv[1], output = argv[2];
    const bool toStdout = output == "-";
    if (!toStdout && !EndsWith(output, ".png") && !EndsWith(output, ".pam")) {
        std::fprintf(stderr, "glimra-convert: OUTPUT must end in .png or .pam, or be -\n");
        return 2;
    }

    LoadPathAsDispatch(input);
    const Image* picture = SlotImage(SLOT_VIEW);
    if (!picture) {
        const std::string extension = LowerCase(ExtensionOf(input));
        if (IsMovieExtension(extension)) {
            std::fprintf(stderr, "glimra-convert: %s: a movie, not a picture\n", input.c_str());
        } else if (GroupOfExtension(extension) == LoadGroup::None) {
            std::fprintf(stderr, "glimra-convert: %s: not an extension Glimra View reads\n", input.c_str());
        } else {
            std::fprintf(stderr, "glimra-convert: %s: no picture could be decoded\n", input.c_str());
        }
        return 1;
    }

    std::FILE* out = toStdout ? stdout : std::fopen(output.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "glimra-convert: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    const bool ok = (!toStdout && EndsWith(output, ".png")) ? WritePng(*picture, out) : WritePam(*picture, out);
    if (!toStdout && std::fclose(out) != 0) return 1;
    if (!ok) {
        std::fprintf(stderr, "glimra-convert: write error on %s\n", output.c_str());
        return 1;
    }
    return 0;
}
