#include "core/file_list.h"

#include <dirent.h>

#include <algorithm>
#include <utility>

#include "core/image_store.h"
#include "core/load_dispatch.h"
#include "core/text.h"
#include "core/view_state.h"

namespace glimra {

namespace {

StepFollowUp g_followUp = nullptr;

// Every name of the folder, "." and ".." included, files and sub-folders
// alike. Linux gives no fixed order, so the names are ordered by their
// lower-cased spelling, byte by byte, for a stable and predictable list.
bool EnumerateFolder(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    std::vector<std::pair<std::string, std::string>> keyed;  // lower-cased, real
    while (const dirent* entry = readdir(dir)) keyed.emplace_back(LowerCase(entry->d_name), entry->d_name);
    closedir(dir);
    std::sort(keyed.begin(), keyed.end());
    names.reserve(names.size() + keyed.size());
    for (auto& [lower, name] : keyed) names.push_back(std::move(name));
    return true;
}

void Step(int direction) {
    View().widthAdjusted = 0;
    FileList& list = Files();
    if (list.entries.empty()) return;
    const std::size_t count = list.entries.size();
    const std::size_t at = list.current.value_or(0);
    list.current = direction < 0 ? (at == 0 ? count - 1 : at - 1) : (at + 1 >= count ? 0 : at + 1);
    LoadCurrentFile();
    if (g_followUp) g_followUp();
}

}  // namespace

bool IsListedExtension(const std::string& lowerExtension) {
    return std::any_of(LISTED_EXTENSIONS.begin(), LISTED_EXTENSIONS.end(),
                       [&](const char* listed) { return lowerExtension == listed; });
}

FileList& Files() {
    static FileList list;
    return list;
}

void ScanFolder(const std::string& path) {
    FreeSlot(SLOT_VIEW);
    const std::string key = LowerCase(path);
    FileList& list = Files();
    list.entries.clear();
    list.current.reset();

    const std::string folder = FolderOf(path);
    std::vector<std::string> names;
    if (EnumerateFolder(folder, names)) {
        for (const std::string& name : names) {
            const std::string lowerName = LowerCase(name);
            if (lowerName == "." || lowerName == "..") continue;
            if (!IsListedExtension(ExtensionOf(lowerName))) continue;
            list.entries.push_back({LowerCase(folder + name), folder + name});
            list.current = list.entries.size() - 1;
        }
        // The entry spelled as opened, or else the first whose lower-cased
        // name matches: two names that differ only in case can both exist.
        const auto spelled = std::find_if(list.entries.begin(), list.entries.end(),
                                          [&](const FileEntry& entry) { return entry.path == path; });
        const auto keyed = std::find_if(list.entries.begin(), list.entries.end(),
                                        [&](const FileEntry& entry) { return entry.key == key; });
        if (spelled != list.entries.end()) {
            list.current = static_cast<std::size_t>(spelled - list.entries.begin());
        } else if (keyed != list.entries.end()) {
            list.current = static_cast<std::size_t>(keyed - list.entries.begin());
        }
    }
    View().fileCount = static_cast<std::int64_t>(list.entries.size());
    LoadCurrentFile();
}

void StepPrevious() { Step(-1); }
void StepNext() { Step(+1); }

void SetStepFollowUp(StepFollowUp followUp) { g_followUp = followUp; }

}  // namespace glimra
