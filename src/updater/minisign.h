// Release signatures in the minisign format, verified with libgcrypt.
//
// Public key text (the .pub file of `minisign -G`, with or without its first line):
//   untrusted comment: minisign public key 6E2F0E3B7A1C9D44
//   RWREnRx6Ow4vbv…                   base64 of "Ed" + key id (8 bytes) + Ed25519 public key (32 bytes)
// Signature text (the .minisig file of `minisign -S -t COMMENT -m FILE`):
//   untrusted comment: …
//   RUREnRx6Ow4vb…                    base64 of the algorithm ("ED": Ed25519 over the BLAKE2b-512 hash of
//                                     the file; "Ed": legacy, Ed25519 over the file itself), key id (8 bytes)
//                                     and the signature (64 bytes)
//   trusted comment: COMMENT          a release's label (updater/release_label.h)
//   base64 of the global signature: Ed25519 over the signature (64 bytes) followed by the trusted comment
// A file verifies when the key ids match and both signatures verify against the key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qm::updater {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = true;     // "ED"; false for the legacy "Ed"
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;   // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

Result<PublicKey> parse_public_key(std::string_view text);
Result<Signature> parse_signature(std::string_view text);

// Makes libgcrypt ready (once per process); a failure when the library is older than needed.
Status init_crypto();

// Bytes read in order from the start, such as a file held open: each call gives the next bytes, 0 at
// the end.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    virtual Result<size_t> read(std::uint8_t* buffer, size_t capacity) = 0;
};

// Checks the key id and the global signature: whether the trusted comment is the signer's.
Status verify_trusted_comment(const PublicKey& key, const Signature& signature);

// Verifies bytes, or everything a reader gives, against the signature and the key (the trusted
// comment's global signature included).
Status verify(const PublicKey& key, const Signature& signature, std::string_view data);
Status verify_reader(const PublicKey& key, const Signature& signature, ByteReader& reader);

// Key ids are shown as minisign shows them: the id read as a little-endian number, in upper-case
// hex digits without leading zeros.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace qm::updater
