// The folder's file list and the previous/next steps.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/extensions.h"

namespace glimra {

// The extensions that put a file in the list, in the order of
// data/extensions.txt.
inline constexpr std::array<const char*, EXTENSION_COUNT> LISTED_EXTENSIONS = [] {
    std::array<const char*, EXTENSION_COUNT> listed{};
    for (std::size_t i = 0; i < EXTENSION_COUNT; ++i) listed[i] = EXTENSION_TABLE[i].extension;
    return listed;
}();

bool IsListedExtension(const std::string& lowerExtension);

struct FileEntry {
    std::string key;   // the path lower-cased as a whole: compared, shown, dispatched on
    std::string path;  // as the file system spells it: used for every file access
};

struct FileList {
    std::vector<FileEntry> entries;
    std::optional<std::size_t> current;

    const FileEntry* Current() const {
        return current && *current < entries.size() ? &entries[*current] : nullptr;
    }
};

// The one list of the process.
FileList& Files();

// Rebuilds the list from the folder of path, makes the entry equal to the
// lower-cased path current, sets fileCount and runs LoadCurrentFile.
void ScanFolder(const std::string& path);
// Move the current element (wrapping), load it, then run the follow-up that
// the shell registered (information line and layout).
void StepPrevious();
void StepNext();

// What a step runs after LoadCurrentFile; the shell sets it at start-up.
using StepFollowUp = void (*)();
void SetStepFollowUp(StepFollowUp followUp);

}  // namespace glimra
