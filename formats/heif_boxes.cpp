#include "formats/heif_boxes.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"

namespace glimra {

namespace {

// A box's contents; a range past the data stands for none.
struct Box {
    std::uint32_t type = 0;
    const std::uint8_t* body = nullptr;
    std::size_t size = 0;
};

// Walks the boxes laid end to end in [data, data + size).
class Boxes {
public:
    Boxes(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}

    bool Next(Box& box) {
        const std::size_t left = static_cast<std::size_t>(end_ - at_);
        if (left < 8) return false;
        std::uint64_t size = LoadBe32(at_);
        std::size_t header = 8;
        if (size == 1) {
            if (left < 16) return false;
            size = std::uint64_t{LoadBe32(at_ + 8)} << 32 | LoadBe32(at_ + 12);
            header = 16;
        } else if (size == 0) {
            size = left;  // to the end
        }
        if (size < header || size > left) return false;
        box.type = LoadBe32(at_ + 4);
        box.body = at_ + header;
        box.size = static_cast<std::size_t>(size) - header;
        at_ += size;
        return true;
    }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

// Reads big-endian fields from a box's contents; once short, every read
// gives 0 and ok() is false.
class Fields {
public:
    Fields(const std::uint8_t* data, std::size_t size) : at_(data), left_(size) {}
    std::uint32_t Get(int bytes) {
        if (left_ < static_cast<std::size_t>(bytes)) {
            left_ = 0, ok_ = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | at_[i];
        at_ += bytes, left_ -= static_cast<std::size_t>(bytes);
        return value;
    }
    bool ok() const { return ok_; }
    std::size_t left() const { return left_; }

private:
    const std::uint8_t* at_;
    std::size_t left_;
    bool ok_ = true;
};

// The type of item `item` in an iinf box; 0 when not listed.
std::uint32_t ItemType(const Box& iinf, std::uint32_t item) {
    Fields f(iinf.body, iinf.size);
    const std::uint32_t version = f.Get(4) >> 24;
    f.Get(version == 0 ? 2 : 4);  // entry count: the boxes themselves tell
    const std::size_t skipped = iinf.size - f.left();
    Boxes entries(iinf.body + skipped, iinf.size - skipped);
    for (Box infe; entries.Next(infe);) {
        if (infe.type != FourCc("infe")) continue;
        Fields e(infe.body, infe.size);
        const std::uint32_t v = e.Get(4) >> 24;
        if (v < 2) continue;  // versions 0 and 1 carry no item type
        const std::uint32_t id = e.Get(v == 2 ? 2 : 4);
        e.Get(2);  // protection index
        const std::uint32_t type = e.Get(4);
        if (e.ok() && id == item) return type;
    }
    return 0;
}

// The property indices (1-based, in order) ipma associates with `item`.
std::vector<std::uint32_t> Associations(const Box& ipma, std::uint32_t item) {
    Fields f(ipma.body, ipma.size);
    const std::uint32_t versionAndFlags = f.Get(4);
    const std::uint32_t version = versionAndFlags >> 24;
    const bool wide = versionAndFlags & 1;
    const std::uint32_t entries = f.Get(4);
    std::vector<std::uint32_t> found;
    for (std::uint32_t e = 0; e < entries && f.ok(); ++e) {
        const std::uint32_t id = f.Get(version < 1 ? 2 : 4);
        const std::uint32_t count = f.Get(1);
        for (std::uint32_t a = 0; a < count && f.ok(); ++a) {
            const std::uint32_t value = f.Get(wide ? 2 : 1);
            const std::uint32_t index = value & (wide ? 0x7fff : 0x7f);
            if (f.ok() && id == item && index != 0) found.push_back(index);
        }
        if (id == item) break;
    }
    return f.ok() ? found : std::vector<std::uint32_t>{};
}

}  // namespace

HeifPrimary ReadHeifPrimary(ByteSpan file) {
    HeifPrimary primary;
    Box meta;
    bool haveMeta = false;
    Boxes top(file.data(), file.size());
    for (Box box; !haveMeta && top.Next(box);) haveMeta = box.type == FourCc("meta"), meta = box;
    if (!haveMeta || meta.size < 4) return primary;
    Box pitm, iinf, ipco, ipma;
    Boxes inMeta(meta.body + 4, meta.size - 4);  // after the full box's version and flags
    for (Box box; inMeta.Next(box);) {
        if (box.type == FourCc("pitm")) pitm = box;
        if (box.type == FourCc("iinf")) iinf = box;
        if (box.type == FourCc("iprp")) {
            Boxes inIprp(box.body, box.size);
            for (Box inner; inIprp.Next(inner);) {
                if (inner.type == FourCc("ipco")) ipco = inner;
                if (inner.type == FourCc("ipma") && !ipma.body) ipma = inner;
            }
        }
    }
    if (!pitm.body || !iinf.body) return primary;
    Fields p(pitm.body, pitm.size);
    const std::uint32_t version = p.Get(4) >> 24;
    const std::uint32_t item = p.Get(version == 0 ? 2 : 4);
    if (!p.ok()) return primary;
    primary.type = ItemType(iinf, item);
    primary.found = primary.type != 0;
    if (!primary.found || !ipco.body || !ipma.body) return primary;

    std::vector<Box> properties;
    Boxes inIpco(ipco.body, ipco.size);
    for (Box box; inIpco.Next(box);) properties.push_back(box);
    for (std::uint32_t index : Associations(ipma, item)) {
        if (index > properties.size()) continue;
        const Box& box = properties[index - 1];
        HeifTransform t{};
        if (box.type == FourCc("irot") && box.size >= 1) {
            t.kind = HeifTransform::Kind::Turn;
            t.turns = box.body[0] & 3;
        } else if (box.type == FourCc("imir") && box.size >= 1) {
            t.kind = HeifTransform::Kind::Mirror;
            t.leftRight = box.body[0] & 1;
        } else if (box.type == FourCc("clap") && box.size >= 32) {
            t.kind = HeifTransform::Kind::Crop;
            for (int i = 0; i < 8; ++i) {
                const std::uint32_t v = LoadBe32(box.body + 4 * i);
                // The offsets' numerators are signed; the rest are counts.
                t.clap[i] = i == 4 || i == 6 ? std::int64_t{static_cast<std::int32_t>(v)} : std::int64_t{v};
            }
        } else {
            continue;
        }
        primary.transforms.push_back(t);
    }
    return primary;
}

bool ClapRect(const HeifTransform& crop, std::int64_t width, std::int64_t height, CropRect& rect) {
    const std::int64_t* c = crop.clap;
    constexpr std::int64_t kLargest = 0x7fffffff;
    for (int i = 0; i < 8; ++i)
        if (c[i] > kLargest || (i % 2 == 1 && c[i] == 0)) return false;
    // The offset of the aperture's centre from the picture's, minus half the
    // aperture: the side's first column (or row). libheif takes the left
    // edge rounded down and every other edge rounded to the nearest, in
    // C's integer division.
    const auto first = [](std::int64_t size, std::int64_t offN, std::int64_t offD, std::int64_t apN, std::int64_t apD,
                          bool nearest) {
        // offN / offD + (size - 1) / 2 - (apN / apD - 1) / 2, over 2 offD apD.
        const __int128 num = __int128{2} * offN * apD + __int128{size - 1} * offD * apD - __int128{apN - apD} * offD;
        const __int128 den = __int128{2} * offD * apD;
        const __int128 edge = nearest ? (num + den / 2) / den : num / den;
        // Far outside any picture either way; the clamps below decide.
        constexpr __int128 kFar = std::int64_t{1} << 40;
        return static_cast<std::int64_t>(std::clamp(edge, -kFar, kFar));
    };
    const auto last = [](std::int64_t from, std::int64_t apN, std::int64_t apD) {
        // round(apN / apD - 1 + from)
        const __int128 num = __int128{apN} - apD + __int128{from} * apD;
        constexpr __int128 kFar = std::int64_t{1} << 40;
        return static_cast<std::int64_t>(std::clamp((num + apD / 2) / apD, -kFar, kFar));
    };
    std::int64_t left = first(width, c[4], c[5], c[0], c[1], false);
    std::int64_t top = first(height, c[6], c[7], c[2], c[3], true);
    std::int64_t right = last(left, c[0], c[1]), bottom = last(top, c[2], c[3]);
    left = std::max<std::int64_t>(left, 0), top = std::max<std::int64_t>(top, 0);
    right = std::min(right, width - 1), bottom = std::min(bottom, height - 1);
    if (left > right || top > bottom) return false;
    rect = {left, top, right - left + 1, bottom - top + 1};
    return true;
}

}  // namespace glimra
