// Colour management: pictures leave their readers in the process's target
// colours. The target is sRGB unless the viewer was given the display's own
// profile at start; the converter, the thumbnailer and the pixbuf loader never
// set one, so they always deliver sRGB.
//
// A reader that knows what its numbers mean (an embedded ICC profile, or the
// CICP primaries and transfer of a HEIF/AVIF nclx box) converts its finished
// picture with ToTargetColours; one that knows nothing calls it without a
// description (its numbers are taken as sRGB). A picture without a profile,
// or with an sRGB one, is left bit for bit as it is while the target is
// sRGB, and that decision costs no conversion library at all. A profile that
// cannot be used leaves the picture as decoded: never a failure.
//
// Little CMS (lcms2) does the colour science; it is opened on the first
// picture that needs it. Built without it (GLIMRA_COLOUR not defined), every
// picture is left as decoded.
#pragma once

#include <cstdint>
#include <memory>

#include "core/picture.h"

namespace glimra {

// What a reader knows of its picture's colours.
struct PictureColours {
    ByteSpan icc;            // the embedded ICC profile; empty when there is none
    bool grey = false;       // the coded picture is grey (its profile, if any, is a grey one)
    int cicpPrimaries = 0;   // CICP colour primaries (ISO/IEC 23091-2); 0: not given
    int cicpTransfer = 0;    // CICP transfer characteristics; 0: not given
};

// What ToTargetColours did, for tests and benchmarks.
enum class ColourOutcome {
    Untouched,   // already in the target's colours (no profile, or an equivalent one)
    Converted,
    Unusable,    // a profile that cannot be used (damaged, of another colour space): left as decoded
};

#if defined(GLIMRA_COLOUR)

// Converts a 24- or 32-bit picture (alpha is kept) from the colours described
// to the target's, in place. Callable from any thread, several at once.
ColourOutcome ToTargetColours(Picture& picture, const PictureColours& colours);

// The same for a reader that decodes a large picture band by band: the rows
// already decoded are converted on a second thread while the reader goes
// on, so that the conversion hides behind the decode. Begin once the
// picture's memory exists; Decoded as rows are finished (top first);
// Finish before the picture is used or dropped (false: the decode failed,
// the rest is not converted). Without a conversion to do, every call costs
// nothing.
class ColourBands {
public:
    ColourBands();
    ~ColourBands();
    ColourBands(const ColourBands&) = delete;
    ColourBands& operator=(const ColourBands&) = delete;
    ColourOutcome Begin(Picture& picture, const PictureColours& colours);
    void Decoded(std::int64_t rows);
    void Finish(bool complete = true);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The process-wide target: an ICC display profile, or empty for sRGB. False,
// keeping sRGB, for a profile that cannot serve as one. Set at start, before
// pictures are read; a profile equivalent to sRGB leaves the target sRGB.
bool SetTargetColourProfile(ByteSpan icc);
bool TargetIsSrgb();

// Whether this build converts colours at all.
constexpr bool kColourManaged = true;

#else

inline ColourOutcome ToTargetColours(Picture&, const PictureColours&) { return ColourOutcome::Untouched; }
class ColourBands {
public:
    ColourOutcome Begin(Picture&, const PictureColours&) { return ColourOutcome::Untouched; }
    void Decoded(std::int64_t) {}
    void Finish(bool = true) {}
};
inline bool SetTargetColourProfile(ByteSpan icc) { return icc.empty(); }
inline bool TargetIsSrgb() { return true; }
constexpr bool kColourManaged = false;

#endif

}  // namespace glimra
