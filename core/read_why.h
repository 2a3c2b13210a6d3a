// Why a read gave no picture, for the converter to tell. Readers note it
// beside their ReadResult; the viewer shows its own fixed texts and never
// asks. Kept per thread, since readers run on several threads at once.
#pragma once

#include <cstdint>
#include <string>

namespace glimra {

enum class ReadFault {
    None,
    NotThisFormat,  // no reader takes the content
    Truncated,      // the data ends (or could not fill the size it claims)
    TooLarge,       // the size it claims is over the store's limits
    NoMemory,       // the size is allowed but memory for it could not be had
    Unsupported,    // the format, but a kind of it that is not read
    Unreadable,     // the file itself could not be read
    Damaged,        // the format, but its data does not decode
};

struct ReadWhy {
    ReadFault fault = ReadFault::None;
    std::string detail;
};

// The first note since the last TakeReadWhy stands: the innermost code that
// fails knows best, and the callers around it only add a fallback.
void NoteReadFault(ReadFault fault, std::string detail = {});
// TooLarge or NoMemory with the claimed size as its detail ("20000 x 20000").
void NoteSizeRefused(ReadFault fault, std::int64_t width, std::int64_t height);
// Returns this thread's note and clears it.
ReadWhy TakeReadWhy();

// The converter's words for a note ("over the size limit: 20000 x 20000");
// empty for None.
std::string DescribeReadWhy(const ReadWhy& why);

}  // namespace glimra
