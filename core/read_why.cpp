/*
 * Carries the reason for a failed read from the code that fails to the caller that reports it,
 * through one note per thread. Since the first note blocks later ones, the note must be taken
 * between reads, or an old reason would stand for a new failure.
 */
#include "core/read_why.h"

#include <utility>

namespace glimra {

namespace {

thread_local ReadWhy current;

}  // namespace

void NoteReadFault(ReadFault fault, std::string detail) {
    if (current.fault != ReadFault::None || fault == ReadFault::None) return;
    current.fault = fault;
    current.detail = std::move(detail);
}

void NoteSizeRefused(ReadFault fault, std::int64_t width, std::int64_t height) {
    // Checked here too, so that no size text is built only to be thrown away.
    if (current.fault != ReadFault::None) return;
    NoteReadFault(fault, std::to_string(width) + " x " + std::to_string(height));
}

ReadWhy TakeReadWhy() {
    ReadWhy why = std::move(current);
    // Moving leaves the fault value in place, so without this reset later notes would be ignored.
    current = ReadWhy{};
    return why;
}

std::string DescribeReadWhy(const ReadWhy& why) {
    const char* words = "";
    switch (why.fault) {
        case ReadFault::None: return {};
        case ReadFault::NotThisFormat: words = "not this format"; break;
        case ReadFault::Truncated: words = "truncated"; break;
        case ReadFault::TooLarge: words = "over the size limit"; break;
        case ReadFault::NoMemory: words = "not enough memory for its size"; break;
        case ReadFault::Unsupported: words = "a kind Glimra View does not read"; break;
        case ReadFault::Unreadable: words = "unreadable"; break;
        case ReadFault::Damaged: words = "damaged data"; break;
    }
    return why.detail.empty() ? words : std::string(words) + ": " + why.detail;
}

}  // namespace glimra
