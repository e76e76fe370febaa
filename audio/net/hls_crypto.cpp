/*
 * Decrypts HLS segments with OpenSSL's AES-128-CBC, and builds the IV that a segment gets when its
 * key tag names none.
 */
#include "audio/net/hls_crypto.h"

#include <openssl/evp.h>

#include <memory>

namespace velora::audio::hls {

Block sequenceIv(std::uint64_t sequence) {
    Block iv{};
    // Fills bytes 15 down to 8 with the sequence number, low byte first, and leaves bytes 0 to 7
    // zero: sequence 0x0102 gives iv[14]=0x01 and iv[15]=0x02.
    for (int i = 15; i >= 8; --i) {
        iv[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sequence);
        sequence >>= 8;
    }
    return iv;
}

std::optional<std::vector<std::uint8_t>> decryptAes128(const Block& key, const Block& iv,
                                                       std::span<const std::uint8_t> data) {
    // The upper bound keeps the size within the int that the OpenSSL update call takes.
    if (data.empty() || data.size() % 16 != 0 || data.size() > 0x7FFFFFFF) {
        return std::nullopt;
    }
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(data.size() + 16);
    int n = 0;
    int last = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) !=
            1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &last) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(n + last));
    return out;
}

}  // namespace velora::audio::hls
