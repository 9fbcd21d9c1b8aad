/*
 * Parses minisign public keys and signatures and verifies files against them with libgcrypt's
 * Ed25519. Parsing base64-decodes the key or signature lines and copies out fixed-size fields.
 * Verification first checks the key id and the global signature over signature plus trusted
 * comment. It then checks the file signature, over the BLAKE2b-512 hash for prehashed signatures
 * or over the raw bytes for legacy ones. Short messages go through gcry_pk_verify; longer ones and
 * streamed readers use a hand-built check with curve arithmetic, so the message never has to sit
 * in one S-expression. init_crypto must succeed first, and verify_trusted_comment calls it.
 */
#include "updater/minisign.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace qm::updater {

namespace {

constexpr const char* kNeededGcrypt = "1.8.0";   // the first with BLAKE2b
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict standard base64 with padding; nothing else in the text.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // The length must be a positive multiple of 4: an 8-character text gives 6 bytes, or 5 or 4
    // when it ends in one or two '='.
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' counts as padding only in the last group and only in its third or fourth place;
            // anywhere else it fails as an unknown character.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            // Once padding has begun, any later character ends the decode, so a last group ending
            // in '=' followed by a letter is refused.
            if (pad) return std::nullopt;   // data after padding
            v[k] = base64_value(c);
            if (v[k] < 0) return std::nullopt;
        }
        // Four 6-bit values make 24 bits, emitted as up to three bytes, high byte first; each '='
        // drops one trailing byte.
        const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) |
                                (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
        out.push_back(std::uint8_t(n >> 16));
        if (pad < 2) out.push_back(std::uint8_t(n >> 8));
        if (pad < 1) out.push_back(std::uint8_t(n));
    }
    return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        // Lines are split on '\n', with one trailing '\r' stripped so CRLF text parses. A final
        // newline adds no empty line, but blank lines inside the text remain.
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// RAII for libgcrypt's S-expressions.
struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

// gcry_pk_verify holds the message in an S-expression, whose atoms are at most 64 KiB long.
constexpr size_t kSexpMessageLimit = 32 * 1024;

// A message given in pieces: called with a hash context, it writes the message into it.
using MessageWriter = std::function<bool(gcry_md_hd_t)>;

// Builds the key, signature and message as S-expressions and lets gcry_pk_verify check them; the
// eddsa flags make libgcrypt hash the message with SHA-512 itself. Any build failure answers
// false, just as a bad signature does.
bool ed25519_verify_short(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature,
                          const std::uint8_t* message, size_t length) {
    Sexp pk, sig, data;
    if (gcry_sexp_build(&pk.s, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32,
                        key.data()) != 0) {
        return false;
    }
    if (gcry_sexp_build(&sig.s, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0) {
        return false;
    }
    if (gcry_sexp_build(&data.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(length), message) != 0) {
        return false;
    }
    return gcry_pk_verify(sig.s, data.s, pk.s) == 0;
}

// RAII for the curve arithmetic below.
struct Mpi {
    gcry_mpi_t m = nullptr;
    ~Mpi() { gcry_mpi_release(m); }
};
struct Point {
    gcry_mpi_point_t p = gcry_mpi_point_new(0);
    ~Point() { gcry_mpi_point_release(p); }
};
struct Curve {
    gcry_ctx_t ctx = nullptr;
    ~Curve() { gcry_ctx_release(ctx); }
};

// A little-endian number of the signature or the hash, as libgcrypt reads big-endian ones.
bool little_endian_number(const std::uint8_t* bytes, size_t length, Mpi& out) {
    // The bytes are copied and reversed because gcry_mpi_scan reads unsigned big-endian: bytes 01
    // 02 become the number 0x0201.
    std::vector<std::uint8_t> reversed(bytes, bytes + length);
    std::reverse(reversed.begin(), reversed.end());
    return gcry_mpi_scan(&out.m, GCRYMPI_FMT_USG, reversed.data(), reversed.size(), nullptr) == 0;
}

bool decode_point(const std::uint8_t* encoded, Curve& curve, Point& out) {
    Mpi value;
    // The length for gcry_mpi_set_opaque_copy is in bits, so 256 covers the 32 bytes of an encoded
    // point.
    value.m = gcry_mpi_set_opaque_copy(nullptr, encoded, 256);
    // A failed copy, or bytes that do not decode to a point on the curve, gives false.
    return value.m && gcry_mpi_ec_decode_point(out.p, value.m, curve.ctx) == 0;
}

// Ed25519 verification (RFC 8032, section 5.1.7) of a message of any length: h = SHA-512(R || A || M)
// is computed as the message is read, then [S]B = R + [h]A is checked with libgcrypt's arithmetic on
// the curve.
bool ed25519_verify_long(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature,
                         const MessageWriter& write_message) {
    Curve curve;
    if (gcry_mpi_ec_new(&curve.ctx, nullptr, "Ed25519") != 0) return false;
    Point a, r;
    if (!decode_point(key.data(), curve, a) || !decode_point(signature.data(), curve, r)) return false;
    Mpi order, s;
    // n is the order of the base point. S must be below it, which rejects a signature whose S has
    // had the order added to it.
    order.m = gcry_mpi_ec_get_mpi("n", curve.ctx, 1);
    if (!order.m || !little_endian_number(signature.data() + 32, 32, s) || gcry_mpi_cmp(s.m, order.m) >= 0) {
        return false;
    }

    gcry_md_hd_t md = nullptr;
    if (gcry_md_open(&md, GCRY_MD_SHA512, 0) != 0) return false;
    // The hash takes R (the signature's first 32 bytes), then the public key A, then the message,
    // the order h = SHA-512(R || A || M) needs.
    gcry_md_write(md, signature.data(), 32);
    gcry_md_write(md, key.data(), 32);
    const bool written = write_message(md);
    Mpi h;
    // The digest is read and turned into a number only when the writer reported the whole message
    // written.
    const bool hashed = written && little_endian_number(gcry_md_read(md, GCRY_MD_SHA512), 64, h);
    gcry_md_close(md);
    if (!hashed) return false;
    // h is reduced modulo the order before it multiplies A.
    gcry_mpi_mod(h.m, h.m, order.m);

    Point base, left, ha, right;
    // The Point constructor already made an empty point, so it is released before base takes the
    // curve's generator.
    gcry_mpi_point_release(base.p);
    base.p = gcry_mpi_ec_get_point("g", curve.ctx, 1);
    if (!base.p) return false;
    gcry_mpi_ec_mul(left.p, s.m, base.p, curve.ctx);
    gcry_mpi_ec_mul(ha.p, h.m, a.p, curve.ctx);
    gcry_mpi_ec_add(right.p, r.p, ha.p, curve.ctx);
    Mpi lx, ly, rx, ry;
    lx.m = gcry_mpi_new(0);
    ly.m = gcry_mpi_new(0);
    rx.m = gcry_mpi_new(0);
    ry.m = gcry_mpi_new(0);
    // Points are compared by affine coordinates, because one point can have different internal
    // projective forms.
    if (gcry_mpi_ec_get_affine(lx.m, ly.m, left.p, curve.ctx) != 0) return false;
    if (gcry_mpi_ec_get_affine(rx.m, ry.m, right.p, curve.ctx) != 0) return false;
    return gcry_mpi_cmp(lx.m, rx.m) == 0 && gcry_mpi_cmp(ly.m, ry.m) == 0;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature,
                    const std::uint8_t* message, size_t length) {
    // Messages up to 32 KiB go through gcry_pk_verify. A longer one is written into the long
    // path's hash in a single write and gives the same answer.
    if (length <= kSexpMessageLimit) return ed25519_verify_short(key, signature, message, length);
    return ed25519_verify_long(key, signature, [message, length](gcry_md_hd_t md) {
        gcry_md_write(md, message, length);
        return true;
    });
}

Status verify_global(const PublicKey& key, const Signature& signature) {
    // The global signature covers the 64 signature bytes followed directly by the trusted comment
    // text, with no separator.
    std::vector<std::uint8_t> signed_text(signature.signature.begin(), signature.signature.end());
    signed_text.insert(signed_text.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!ed25519_verify(key.key, signature.global_signature, signed_text.data(), signed_text.size())) {
        return fail("the signature's trusted comment does not verify");
    }
    return {};
}

Status check_key(const PublicKey& key, const Signature& signature) {
    // This is compared before any signature arithmetic, so a release signed with another key gets
    // a message naming both ids.
    if (key.key_id != signature.key_id) {
        return fail("the release is signed with another key (" + key_id_text(signature.key_id) + ", expected " +
                    key_id_text(key.key_id) + ")");
    }
    return {};
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are walked from last to first, so the id reads as a little-endian number: a first
    // byte of 01 with the rest 00 gives 0000000000000001, shown as 1.
    for (size_t i = key_id.size(); i-- > 0;) {
        out.push_back(kHex[key_id[i] >> 4]);
        out.push_back(kHex[key_id[i] & 15]);
    }
    // As minisign prints it: upper-case hexadecimal without leading zeros.
    const size_t first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

Result<PublicKey> parse_public_key(std::string_view text) {
    std::optional<std::string_view> encoded;
    // Blank and untrusted-comment lines are skipped, and exactly one other line must remain, so
    // key text with or without its comment line parses.
    for (std::string_view line : lines_of(text)) {
        line = trim(line);
        if (line.empty() || line.starts_with(kUntrusted)) continue;
        if (encoded) return fail("the public key has more than one key line");
        encoded = line;
    }
    if (!encoded) return fail("the public key is empty");
    const auto bytes = base64_decode(*encoded);
    // The 42 bytes are the two-byte algorithm, the 8-byte key id and the 32-byte key; the id and
    // key are copied out at offsets 2 and 10.
    if (!bytes || bytes->size() != 42) return fail("the public key is not a minisign public key");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("the public key is not an Ed25519 minisign key");
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

Result<Signature> parse_signature(std::string_view text) {
    auto lines = lines_of(text);
    while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
    if (lines.size() != 4) return fail("the signature is not a minisign signature");
    if (!lines[0].starts_with(kUntrusted)) return fail("the signature lacks its untrusted comment");
    // lines[2] is not trimmed, so the trusted comment keeps any trailing spaces, and the global
    // signature is checked over it exactly as written.
    if (!lines[2].starts_with(kTrusted)) return fail("the signature lacks its trusted comment");

    const auto sig = base64_decode(trim(lines[1]));
    // The 74 bytes are the algorithm (2), key id (8) and signature (64), copied out at offsets 2
    // and 10.
    if (!sig || sig->size() != 74) return fail("the signature is not a minisign signature");
    Signature out;
    // "ED" marks the prehashed form and "Ed" the legacy one; any other pair is refused.
    if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
        out.prehashed = true;
    } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
        out.prehashed = false;
    } else {
        return fail("the signature's algorithm is not supported");
    }
    std::memcpy(out.key_id.data(), sig->data() + 2, 8);
    std::memcpy(out.signature.data(), sig->data() + 10, 64);
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));

    const auto global = base64_decode(trim(lines[3]));
    if (!global || global->size() != 64) return fail("the signature's global signature is malformed");
    std::memcpy(out.global_signature.data(), global->data(), 64);
    return out;
}

Status init_crypto() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        // A libgcrypt older than kNeededGcrypt leaves ready false, and since call_once never runs
        // the lambda again, every later call fails the same way.
        if (!gcry_check_version(kNeededGcrypt)) return;
        // Other libraries in the process may have made it ready already.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);   // public-key checks only: no secrets here
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        ready = true;
    });
    if (!ready) return fail(std::string("libgcrypt ") + kNeededGcrypt + " or later is needed");
    return {};
}

Status verify_trusted_comment(const PublicKey& key, const Signature& signature) {
    if (Status ok = init_crypto(); !ok) return ok;
    if (Status ok = check_key(key, signature); !ok) return ok;
    return verify_global(key, signature);
}

Status verify(const PublicKey& key, const Signature& signature, std::string_view data) {
    // The trusted comment is verified first, so a file never passes with a comment the key did not
    // sign.
    if (Status ok = verify_trusted_comment(key, signature); !ok) return ok;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    bool good;
    if (signature.prehashed) {
        std::array<std::uint8_t, 64> hash{};
        // For prehashed signatures the 64-byte BLAKE2b-512 digest is the signed message, so it
        // always takes the short path.
        gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, hash.data(), data.data(), data.size());
        good = ed25519_verify(key.key, signature.signature, hash.data(), hash.size());
    } else {
        good = ed25519_verify(key.key, signature.signature, bytes, data.size());
    }
    if (!good) return fail("the signature does not match the file");
    return {};
}

Status verify_reader(const PublicKey& key, const Signature& signature, ByteReader& reader) {
    if (Status ok = verify_trusted_comment(key, signature); !ok) return ok;
    // The reader's error is kept so it can be reported instead of a plain mismatch once the hash
    // context is closed.
    std::optional<std::string> read_error;
    // Everything the reader gives, into a hash context.
    auto write_all = [&reader, &read_error](gcry_md_hd_t md) {
        // Reads in 64 KiB steps until the reader answers 0; a failed read stops the hashing and
        // records the error.
        std::vector<std::uint8_t> buffer(1 << 16);
        for (;;) {
            auto got = reader.read(buffer.data(), buffer.size());
            if (!got) {
                read_error = got.error();
                return false;
            }
            if (*got == 0) return true;
            gcry_md_write(md, buffer.data(), *got);
        }
    };
    bool good;
    if (!signature.prehashed) {
        // The legacy form signs the file itself: it is read in steps into the signature's hash.
        good = ed25519_verify_long(key.key, signature.signature, write_all);
    } else {
        gcry_md_hd_t md = nullptr;
        if (gcry_md_open(&md, GCRY_MD_BLAKE2B_512, 0) != 0) return fail("BLAKE2b-512 is not available");
        const bool read = write_all(md);
        std::array<std::uint8_t, 64> hash{};
        // The digest is copied out before gcry_md_close frees the context that holds it.
        if (read) std::memcpy(hash.data(), gcry_md_read(md, GCRY_MD_BLAKE2B_512), hash.size());
        gcry_md_close(md);
        good = read && ed25519_verify(key.key, signature.signature, hash.data(), hash.size());
    }
    // A read error is reported before the mismatch it also causes, so the message names the real
    // cause.
    if (read_error) return fail("cannot read the download: " + *read_error);
    if (!good) return fail("the signature does not match the file");
    return {};
}

}  // namespace qm::updater
