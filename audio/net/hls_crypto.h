#pragma once

// AES-128 as HLS encrypts whole segments: CBC with PKCS#7 padding, the key fetched from
// the playlist's key address, the IV from the key tag or else the segment's media
// sequence number (big-endian, in the IV's last 8 bytes).
//
// Pure functions; no state, no threads.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velora::audio::hls {

using Block = std::array<std::uint8_t, 16>;

Block sequenceIv(std::uint64_t sequence);

// The plain bytes; nullopt when the data is no whole number of blocks or its padding is
// wrong (the key is not the one it was encrypted with).
std::optional<std::vector<std::uint8_t>> decryptAes128(const Block& key, const Block& iv,
                                                       std::span<const std::uint8_t> data);

}  // namespace velora::audio::hls
