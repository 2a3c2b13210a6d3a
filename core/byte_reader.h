// A cursor over a byte buffer that refuses to read past its end. Decoders
// parse through it so that a truncated or forged file can only end in "no
// more data", never in a read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glimra {

inline std::uint16_t LoadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint16_t LoadBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t LoadBe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t Remaining() const { return size_ - pos_; }
    std::size_t Position() const { return pos_; }
    const std::uint8_t* Here() const { return data_ + pos_; }

    bool ReadU8(std::uint8_t& out) {
        if (Remaining() < 1) return false;
        out = data_[pos_++];
        return true;
    }
    bool ReadLe16(std::uint16_t& out) { return Take(2, out, LoadLe16); }
    bool ReadLe32(std::uint32_t& out) { return Take(4, out, LoadLe32); }
    bool ReadBe16(std::uint16_t& out) { return Take(2, out, LoadBe16); }
    bool ReadBe32(std::uint32_t& out) { return Take(4, out, LoadBe32); }
    bool Skip(std::size_t count) {
        if (Remaining() < count) return false;
        pos_ += count;
        return true;
    }
    // A reader over the next count bytes; this one moves past them.
    bool Sub(std::size_t count, ByteReader& chunk) {
        if (Remaining() < count) return false;
        chunk = ByteReader(data_ + pos_, count);
        pos_ += count;
        return true;
    }

private:
    template <typename T, typename F>
    bool Take(std::size_t n, T& out, F load) {
        if (Remaining() < n) return false;
        out = load(data_ + pos_);
        pos_ += n;
        return true;
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
};

}  // namespace glimra
