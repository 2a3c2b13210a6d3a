// glimra-convert: decodes any file the viewer reads, with the same loader the
// viewer would choose for its extension, and writes the picture as PNG or PAM;
// one file at a time, or a batch into a folder.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/png_writer.h"
#include "core/file_access.h"
#include "core/load_dispatch.h"
#include "core/read_why.h"
#include "core/text.h"
#include "core/thumbnail.h"

namespace {

constexpr const char* kUsage =
    "Usage: glimra-convert INPUT OUTPUT\n"
    "       glimra-convert [-q] [-f] [-j N] -o DIR INPUT...\n"
    "       glimra-convert --thumbnail SIZE INPUT OUTPUT\n"
    "Decodes INPUT as Glimra View would (the loader is chosen by the extension)\n"
    "and writes the picture to OUTPUT: a .png file, a .pam file, or - for PAM\n"
    "on standard output.\n"
    "With -o DIR every INPUT becomes a PNG in DIR (created when missing), named\n"
    "after the input with its extension replaced by .png (the whole name plus\n"
    ".png when that would clash or a file of that name is already there).\n"
    "A file that was there before is never replaced, unless -f (--overwrite)\n"
    "is given: an input whose two names are both taken fails. Progress goes to\n"
    "stderr for many inputs unless -q is given; each input that fails is named there.\n"
    "The inputs are converted N at a time (-j N, --jobs N; 1 to 256, one per\n"
    "core by default) and reported in their order.\n"
    "With --thumbnail the picture is scaled down to fit SIZE x SIZE (by area\n"
    "averaging) and written as PNG to OUTPUT, whatever its name: the form a\n"
    "desktop thumbnailer runs.\n"
    "Exit status: 0 all written, 1 no picture or write error (for any input),\n"
    "2 usage error.\n";

// From this many inputs on, a batch reports its progress.
constexpr std::size_t kProgressFrom = 10;
// Thumbnail sizes asked for by file managers go up to 1024 (xx-large).
constexpr long kLargestThumbnail = 4096;
// A batch's workers each hold one picture at a time.
constexpr long kMostWorkers = 256;

bool EndsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && glimra::LowerCase(text.substr(text.size() - n)) == suffix;
}

// The loaders go by extension and some of them turn an unreadable file into a
// fallback picture; a name that is not a readable regular file must not come
// out as a picture, so it is refused before any loader runs.
bool CheckReadable(const std::string& input, std::string& reason) {
    const int fd = glimra::OpenForReading(input);
    if (fd < 0) {
        reason = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    glimra::FileFacts facts;
    const bool regular = glimra::FactsOfOpenFile(fd, facts) && facts.regular;
    close(fd);
    if (!regular) reason = "cannot read: not a regular file";
    return regular;
}

// Decodes one input as the viewer's load would, on the calling thread alone:
// batch workers run it side by side.
const glimra::Image* Decode(const std::string& input, glimra::Picture& decoded, std::string& reason) {
    using namespace glimra;
    if (!CheckReadable(input, reason)) return nullptr;
    TakeReadWhy();
    const bool made = DecodePathAsDispatch(input, decoded);
    // Taken whatever happened, so that it cannot be told of the next input.
    const ReadWhy why = TakeReadWhy();
    if (made) return &decoded.image;
    const std::string extension = LowerCase(ExtensionOf(input));
    if (IsMovieExtension(extension)) {
        reason = "a movie, not a picture";
    } else if (GroupOfExtension(extension) == LoadGroup::None) {
        reason = "not an extension Glimra View reads";
    } else if (why.fault != ReadFault::None) {
        reason = DescribeReadWhy(why);
    } else {
        reason = "no picture could be decoded";
    }
    return nullptr;
}

// Writes a picture to a file. It is written whole under another name and then
// renamed, so that a failed write (a full disk) leaves the output's old
// content, or no file, behind; never a truncated picture. Without replace, a
// file that appears under the output's name (even a dangling link) is left
// alone: it was not there when the names were chosen, so it is someone else's.
bool WriteFile(const glimra::Image& picture, const std::string& output, bool png, bool replace,
               std::string& reason) {
    glimra::FileReplacement file;
    if (!file.Open(output, replace)) {
        reason = errno == EEXIST ? "exists: " + output : "cannot write " + output + ": " + std::strerror(errno);
        return false;
    }
    const bool written = png ? glimra::WritePng(picture, file.stream()) : glimra::WritePam(picture, file.stream());
    if (!written) {
        reason = "write error on " + output;
        return false;
    }
    if (!file.Commit()) {
        reason = errno == EEXIST ? "exists: " + output : "write error on " + output + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

int ConvertOne(const std::string& input, const std::string& output) {
    const bool toStdout = output == "-";
    if (!toStdout && !EndsWith(output, ".png") && !EndsWith(output, ".pam")) {
        std::fprintf(stderr, "glimra-convert: OUTPUT must end in .png or .pam, or be -\n");
        return 2;
    }
    std::string reason;
    glimra::Picture decoded;
    const glimra::Image* picture = Decode(input, decoded, reason);
    if (!picture) {
        std::fprintf(stderr, "glimra-convert: %s: %s\n", input.c_str(), reason.c_str());
        return 1;
    }
    if (toStdout) {
        glimra::SetBinaryStandardOutput();
        if (!glimra::WritePam(*picture, stdout) || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "glimra-convert: write error on standard output\n");
            return 1;
        }
        return 0;
    }
    // OUTPUT is named by the user, so replacing it is what was asked for.
    if (!WriteFile(*picture, output, EndsWith(output, ".png"), true, reason)) {
        std::fprintf(stderr, "glimra-convert: %s\n", reason.c_str());
        return 1;
    }
    return 0;
}

int ConvertThumbnail(const std::string& sizeText, const std::string& input, const std::string& output) {
    char* end = nullptr;
    const long size = std::strtol(sizeText.c_str(), &end, 10);
    if (sizeText.empty() || *end != '\0' || size < 1 || size > kLargestThumbnail) {
        std::fprintf(stderr, "glimra-convert: SIZE must be a whole number from 1 to %ld\n", kLargestThumbnail);
        return 2;
    }
    std::string reason;
    glimra::Picture decoded;
    const glimra::Image* picture = Decode(input, decoded, reason);
    glimra::Picture thumbnail;
    if (picture && !glimra::ScaleToFit(*picture, size, thumbnail)) reason = "not enough memory to scale it";
    if (thumbnail.Empty()) {
        std::fprintf(stderr, "glimra-convert: %s: %s\n", input.c_str(), reason.c_str());
        return 1;
    }
    // A thumbnailer names a fresh file of its own: it is written as given.
    if (!WriteFile(thumbnail.image, output, true, true, reason)) {
        std::fprintf(stderr, "glimra-convert: %s\n", reason.c_str());
        return 1;
    }
    return 0;
}

// Names are UTF-8 everywhere; a path made from a plain string would take
// them in the system's multibyte code page on Windows.
std::filesystem::path Utf8Path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    const std::u8string joined = (Utf8Path(folder) / Utf8Path(name)).u8string();
    return std::string(joined.begin(), joined.end());
}

struct Job {
    std::string input;
    std::string output;    // empty when no output name could be given
    std::string failure;   // why it failed, empty while it has not
};

// Output names: the input's name with its extension replaced by .png. Inputs
// whose names would clash with each other, or whose output would overwrite
// an input of this batch (x.png converted into its own folder) or, unless
// overwrite is set, a file already in the folder, keep their whole name and
// get .png added. Whatever still clashes fails rather than overwriting
// another input's picture, an input, or a file the user already had.
void NameOutputs(std::vector<Job>& jobs, const std::string& folder, bool overwrite) {
    std::vector<glimra::FileFacts> inputs;
    for (const Job& job : jobs) {
        glimra::FileFacts facts;
        if (glimra::FactsOf(job.input, facts)) inputs.push_back(facts);
    }
    const auto isInput = [&](const std::string& path) {
        glimra::FileFacts facts;
        if (!glimra::FactsOf(path, facts)) return false;
        for (const glimra::FileFacts& input : inputs)
            if (input.SameFile(facts)) return true;
        return false;
    };
    // A dangling link is taken too: writing through it would create a file
    // somewhere else.
    const auto taken = [&](const std::string& path) { return !overwrite && glimra::NameTaken(path); };
    std::vector<std::string> shortNames, longNames;
    std::map<std::string, int> uses;
    for (const Job& job : jobs) {
        const std::string name = glimra::FileNameOf(job.input);
        const std::string extension = glimra::ExtensionOf(name);
        const std::string stem = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
        shortNames.push_back(JoinPath(folder, stem + ".png"));
        longNames.push_back(JoinPath(folder, name + ".png"));
        ++uses[glimra::NameKey(shortNames.back())];
    }
    // Outputs are counted by name key: names the file system takes for one
    // (on Windows, names differing only in case) are one output.
    std::map<std::string, std::size_t> holders;  // output -> index of the job that holds it
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        std::string output = shortNames[i];
        if (uses[glimra::NameKey(output)] > 1 || isInput(output) || taken(output)) output = longNames[i];
        if (isInput(output)) {
            jobs[i].failure = "its output " + output + " is an input";
            continue;
        }
        if (taken(output)) {
            jobs[i].failure = "exists: " + output + " (-f replaces it)";
            continue;
        }
        const auto [at, fresh] = holders.emplace(glimra::NameKey(output), i);
        if (!fresh) {
            jobs[i].failure = "same output name as " + jobs[at->second].input + " (" + output + ")";
            continue;
        }
        jobs[i].output = output;
    }
}

class Progress {
public:
    Progress(std::size_t total, bool quiet)
        : total_(total), shown_(!quiet && total >= kProgressFrom), terminal_(isatty(STDERR_FILENO) != 0) {}

    void Step(std::size_t done, const std::string& input) {
        if (!shown_) return;
        if (terminal_) {
            std::fprintf(stderr, "\r\033[Kglimra-convert: %zu/%zu %s", done, total_, input.c_str());
        } else {
            std::fprintf(stderr, "glimra-convert: %zu/%zu %s\n", done, total_, input.c_str());
        }
        std::fflush(stderr);
    }
    // A message on its own line, never mixed into the progress line.
    void Say(const std::string& line) {
        if (shown_ && terminal_) std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "glimra-convert: %s\n", line.c_str());
    }
    bool shown() const { return shown_; }

private:
    std::size_t total_;
    bool shown_;
    bool terminal_;
};

// Decodes and writes one job of a batch; its failure says why it failed.
void ConvertJob(Job& job, bool overwrite) {
    if (!job.failure.empty()) return;
    glimra::Picture decoded;
    const glimra::Image* picture = Decode(job.input, decoded, job.failure);
    if (picture) WriteFile(*picture, job.output, true, overwrite, job.failure);
}

// The jobs run on workers threads, each taking the next job not yet taken;
// whatever the count, they are reported one by one in the input order, so
// the messages are the same as with one.
class Workers {
public:
    Workers(std::vector<Job>& jobs, unsigned workers, bool overwrite)
        : jobs_(jobs), finished_(jobs.size(), false), overwrite_(overwrite) {
        for (unsigned i = 0; i < workers; ++i) {
            try {
                threads_.emplace_back([this] { Run(); });
            } catch (const std::system_error&) {
                break;  // those already there do the work
            }
        }
        if (threads_.empty()) Run();
    }
    ~Workers() {
        for (std::thread& thread : threads_) thread.join();
    }
    void WaitFor(std::size_t index) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return finished_[index]; });
    }

private:
    void Run() {
        for (;;) {
            const std::size_t index = next_.fetch_add(1);
            if (index >= jobs_.size()) return;
            ConvertJob(jobs_[index], overwrite_);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                finished_[index] = true;
            }
            done_.notify_all();
        }
    }

    std::vector<Job>& jobs_;
    std::vector<bool> finished_;  // guarded by mutex_
    bool overwrite_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
};

int ConvertBatch(const std::vector<std::string>& inputs, const std::string& folder, bool quiet, bool overwrite,
                 unsigned workerCount) {
    std::error_code error;
    std::filesystem::create_directories(Utf8Path(folder), error);
    if (!std::filesystem::is_directory(Utf8Path(folder))) {
        std::fprintf(stderr, "glimra-convert: cannot create the folder %s%s%s\n", folder.c_str(),
                     error ? ": " : "", error ? error.message().c_str() : "");
        return 1;
    }
    std::vector<Job> jobs;
    for (const std::string& input : inputs) jobs.push_back({input, {}, {}});
    NameOutputs(jobs, folder, overwrite);

    Progress progress(jobs.size(), quiet);
    std::vector<const Job*> failed;
    std::unique_ptr<Workers> workers;
    if (workerCount > 1 && jobs.size() > 1)
        workers = std::make_unique<Workers>(jobs, static_cast<unsigned>(std::min<std::size_t>(workerCount, jobs.size())),
                                            overwrite);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        progress.Step(i + 1, job.input);
        if (workers) {
            workers->WaitFor(i);
        } else {
            ConvertJob(job, overwrite);
        }
        if (!job.failure.empty()) {
            progress.Say(job.input + ": " + job.failure);
            failed.push_back(&job);
        }
    }
    workers.reset();

    if (failed.empty()) {
        if (progress.shown()) progress.Say(std::to_string(jobs.size()) + " pictures written to " + folder);
        return 0;
    }
    std::string names;
    for (const Job* job : failed) names += (names.empty() ? "" : ", ") + job->input;
    progress.Say(std::to_string(failed.size()) + " of " + std::to_string(jobs.size()) +
                 " inputs failed: " + names);
    return 1;
}

// The number of cores, as the default count of batch workers.
unsigned CoreCount() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("glimra-convert %s\n", GLIMRA_VERSION);
        return 0;
    }

    // The batch form is chosen by -o; without it exactly INPUT OUTPUT.
    std::vector<std::string> operands;
    std::string folder, thumbnailSize;
    unsigned workerCount = 0;  // 0: one per core
    bool batch = false, quiet = false, overwrite = false, thumbnail = false, optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-o" || argument == "--output" || argument.rfind("--output=", 0) == 0) {
            const bool joined = argument.rfind("--output=", 0) == 0;
            if (batch || (!joined && i + 1 >= argc)) {  // one folder, given once
                std::fputs(kUsage, stderr);
                return 2;
            }
            batch = true;
            folder = joined ? argument.substr(9) : argv[++i];
        } else if (argument == "--thumbnail") {
            if (thumbnail || i + 1 >= argc) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            thumbnail = true;
            thumbnailSize = argv[++i];
        } else if (argument == "-j" || argument == "--jobs" || argument.rfind("--jobs=", 0) == 0) {
            const bool joined = argument.rfind("--jobs=", 0) == 0;
            if (workerCount != 0 || (!joined && i + 1 >= argc)) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            const std::string count = joined ? argument.substr(7) : argv[++i];
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(count.c_str(), &end, 10);
            if (count.empty() || count[0] == '-' || count[0] == '+' || *end != '\0' || errno != 0 || n < 1 ||
                n > kMostWorkers) {
                std::fprintf(stderr, "glimra-convert: N must be a whole number from 1 to %ld\n", kMostWorkers);
                return 2;
            }
            workerCount = static_cast<unsigned>(n);
        } else if (argument == "-q" || argument == "--quiet") {
            quiet = true;
        } else if (argument == "-f" || argument == "--overwrite") {
            overwrite = true;
        } else {
            std::fprintf(stderr, "glimra-convert: unknown option %s\n", argument.c_str());
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (thumbnail) {
        if (batch || quiet || overwrite || workerCount != 0 || operands.size() != 2) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        return ConvertThumbnail(thumbnailSize, operands[0], operands[1]);
    }
    if (batch) {
        if (operands.empty() || folder.empty()) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        return ConvertBatch(operands, folder, quiet, overwrite, workerCount != 0 ? workerCount : CoreCount());
    }
    if (operands.size() != 2 || quiet || overwrite || workerCount != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return ConvertOne(operands[0], operands[1]);
}
