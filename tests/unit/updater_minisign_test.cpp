// Release signatures: keys and signatures made by the minisign tool during the test, checked with libgcrypt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "updater/minisign.h"
#include "updater_support.h"

using namespace qm::updater;
using qm::testing::MinisignKey;
using qm::testing::WithReleaseKeys;
using qm::testing::TempFolder;
using qm::testing::write_file;

namespace {

// minisign's base64 with one decoded byte changed.
std::string flip_base64_byte(const std::string& line, size_t index) {
    // Standard base64 alphabet; a character's position in it is its 6-bit value.
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = line;
    // Every 3 bytes become 4 characters, so byte i falls in the character group starting at
    // 4*(i/3). For example, byte 20 maps to character 26, the third character of the group for
    // bytes 18 to 20. Byte 10 maps to character 13, and byte 60 to character 80.
    const size_t at = index * 4 / 3;   // a character that encodes part of that byte
    out[at] = kAlphabet[(kAlphabet.find(out[at]) + 1) % 64];
    return out;
}

// Splits on '\n'. A final newline adds no empty piece, so "a\nb\n" gives {"a","b"}, while "a\n\nb"
// gives {"a","","b"}. A '\r' stays in its piece.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Every part, including the last, gets a newline, so join(lines(t)) gives back t when t ends in
// one newline.
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += p + "\n";
    return out;
}

class Minisign : public WithReleaseKeys {
protected:
    // Over 100,000 bytes, more than the 64 KiB that the next test mentions, so verifying it takes
    // the stepped path.
    const std::string data = std::string("Quillmarch 2.0.8 release archive\n") + std::string(100000, 'x');
};

}  // namespace

// The structured binding's data hides the fixture's member. The first two pairs copy the member,
// and the others sign 1000 bytes or nothing at all.
TEST_F(Minisign, BothSignatureFormsVerifyWithTheKeyTextWithOrWithoutItsComment) {
    // Short and long messages: libgcrypt takes messages up to 64 KiB whole, longer ones in steps.
    for (auto [legacy, data] : {std::pair{false, data}, std::pair{true, data}, std::pair{true, std::string(1000, 'q')},
                                std::pair{false, std::string()}, std::pair{true, std::string()}}) {
        // legacy asks for the "Ed" form over the data itself; otherwise the signature is made over
        // a hash of the data, which parse_signature reports as prehashed.
        const std::string sig_text = key->sign_bytes(data, legacy);
        auto sig = parse_signature(sig_text);
        ASSERT_TRUE(sig.ok()) << sig.error() << "\n" << sig_text;
        EXPECT_EQ(sig->prehashed, !legacy);
        EXPECT_EQ(sig->trusted_comment, MinisignKey::kLinuxLabel);
        // The key must parse as the whole file, as the bare base64 line, and as that line wrapped
        // in blank space and a CRLF ending.
        for (const std::string& key_text : {key->public_key_text(), key->public_key_line(),
                                            "\n  " + key->public_key_line() + "  \r\n"}) {
            auto pk = parse_public_key(key_text);
            ASSERT_TRUE(pk.ok()) << pk.error();
            EXPECT_EQ(pk->key_id, sig->key_id);
            EXPECT_TRUE(verify(*pk, *sig, data).ok()) << (legacy ? "legacy" : "prehashed");
        }
    }
}

namespace {

// Gives its bytes in steps of a few bytes, then fails when told to.
class StepReader final : public ByteReader {
public:
    // Hands out the bytes in pieces of at most 7777 bytes. If told to, it fails on the first read
    // after all bytes are given.
    StepReader(std::string bytes, bool fails_at_end) : bytes_(std::move(bytes)), fails_at_end_(fails_at_end) {}
    qm::Result<size_t> read(std::uint8_t* buffer, size_t capacity) override {
        // The failure comes only after every byte has been delivered, so a verifier that stopped
        // before this read would miss it.
        if (at_ == bytes_.size() && fails_at_end_) return qm::fail("the disk is gone");
        // Once every byte is given, n is 0, which ends the stream for a reader that does not fail.
        const size_t n = std::min({capacity, size_t{7777}, bytes_.size() - at_});
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string bytes_;
    bool fails_at_end_;
    size_t at_ = 0;
};

}  // namespace

TEST_F(Minisign, WhatAReaderGivesVerifiesInSteps) {
    TempFolder folder;
    const auto file = folder.path() / "release.tar";
    write_file(file, data);
    const auto pk = *parse_public_key(key->public_key_text());
    for (bool legacy : {false, true}) {
        // Signs the file on disk, so the signature covers the same bytes as data.
        const auto sig = *parse_signature(key->sign(file, legacy));
        qm::testing::StreamDownload on_disk(file);
        EXPECT_TRUE(verify_reader(pk, sig, on_disk).ok());
        StepReader in_steps(data, false);
        EXPECT_TRUE(verify_reader(pk, sig, in_steps).ok());

        // One extra byte at the end must fail even though every earlier byte matches.
        StepReader tampered(data + "!", false);
        EXPECT_FALSE(verify_reader(pk, sig, tampered).ok());
        // One byte short must fail as well.
        StepReader truncated(data.substr(0, data.size() - 1), false);
        EXPECT_FALSE(verify_reader(pk, sig, truncated).ok());
        // A read that fails is a failure, even when the bytes before it were the file's.
        StepReader failing(data, true);
        auto failed = verify_reader(pk, sig, failing);
        ASSERT_FALSE(failed.ok());
        EXPECT_NE(failed.error().find("the disk is gone"), std::string::npos) << failed.error();
    }
}

TEST_F(Minisign, TheTrustedCommentVerifiesWithoutTheFile) {
    const auto pk = *parse_public_key(key->public_key_text());
    const std::string sig_text = key->sign_bytes(data, false, "product:Quillmarch version:2.0.9 platform:x");
    const auto sig = *parse_signature(sig_text);
    EXPECT_EQ(sig.trusted_comment, "product:Quillmarch version:2.0.9 platform:x");
    EXPECT_TRUE(verify_trusted_comment(pk, sig).ok());
    // The other key's id differs from the signature's, so it is refused by id before any signature
    // check.
    auto other_key = verify_trusted_comment(*parse_public_key(other->public_key_text()), sig);
    ASSERT_FALSE(other_key.ok());
    EXPECT_NE(other_key.error().find("another key"), std::string::npos) << other_key.error();
    auto changed_lines = lines(sig_text);
    changed_lines[2] = "trusted comment: product:Quillmarch version:9.9.9 platform:x";
    // Only the comment changed, so the global signature no longer matches.
    auto relabelled = verify_trusted_comment(pk, *parse_signature(join(changed_lines)));
    ASSERT_FALSE(relabelled.ok());
    EXPECT_NE(relabelled.error().find("trusted comment does not verify"), std::string::npos) << relabelled.error();
}

TEST_F(Minisign, EverythingThatDoesNotMatchIsRefused) {
    const auto pk = *parse_public_key(key->public_key_text());
    const auto other_pk = *parse_public_key(other->public_key_text());
    for (bool legacy : {false, true}) {
        const std::string sig_text = key->sign_bytes(data, legacy);
        const auto sig = *parse_signature(sig_text);
        const auto sig_lines = lines(sig_text);

        // Another key: its id differs.
        auto wrong_key = verify(other_pk, sig, data);
        ASSERT_FALSE(wrong_key.ok());
        EXPECT_NE(wrong_key.error().find("another key"), std::string::npos) << wrong_key.error();
        // The other key's bytes under this key's id: the signatures themselves fail.
        PublicKey impostor = other_pk;
        impostor.key_id = pk.key_id;
        EXPECT_FALSE(verify(impostor, sig, data).ok());
        // Changed data.
        std::string changed = data;
        // Flips the lowest bit of the middle byte.
        changed[changed.size() / 2] ^= 1;
        EXPECT_FALSE(verify(pk, sig, changed).ok());
        EXPECT_FALSE(verify(pk, sig, "").ok());
        // A changed trusted comment: the global signature fails.
        auto comment = sig_lines;
        comment[2] = "trusted comment: release for everyone";
        auto forged = parse_signature(join(comment));
        // Parsing checks only form, so the forged text still parses and verify must be the step
        // that refuses it.
        ASSERT_TRUE(forged.ok());
        auto forged_result = verify(pk, *forged, data);
        ASSERT_FALSE(forged_result.ok());
        EXPECT_NE(forged_result.error().find("trusted comment"), std::string::npos) << forged_result.error();
        // A changed signature byte, or global signature byte.
        for (auto [line, byte] : {std::pair{1, 20}, std::pair{1, 60}, std::pair{3, 10}}) {
            auto changed_sig = sig_lines;
            changed_sig[line] = flip_base64_byte(changed_sig[line], byte);
            auto parsed = parse_signature(join(changed_sig));
            ASSERT_TRUE(parsed.ok()) << line << "/" << byte;
            EXPECT_FALSE(verify(pk, *parsed, data).ok()) << line << "/" << byte;
        }
    }
}

TEST_F(Minisign, MalformedTextsAreRefused) {
    const std::string sig_text = key->sign_bytes(data);
    const auto sig_lines = lines(sig_text);
    // A copy of the signature lines with one line replaced, joined again with newlines.
    auto replaced = [&](size_t line, const std::string& text) {
        auto copy = sig_lines;
        copy[line] = text;
        return join(copy);
    };
    // Each text is missing a line, has a wrong line prefix, has base64 three bytes too short or
    // too long or with a character outside the alphabet, names another algorithm, or has a line
    // after the global signature.
    const std::string bad_signatures[] = {
        "",
        sig_lines[1],
        join({sig_lines[0], sig_lines[1], sig_lines[2]}),
        replaced(0, "comment: x"),
        replaced(2, "untrusted comment: x"),
        replaced(1, sig_lines[1].substr(4)),
        replaced(1, sig_lines[1] + "AAAA"),
        replaced(1, "!" + sig_lines[1].substr(1)),
        replaced(1, "RXQ" + sig_lines[1].substr(3)),   // algorithm "Et"
        replaced(3, sig_lines[3].substr(4)),
        sig_text + "extra line\n",
    };
    for (const auto& text : bad_signatures) EXPECT_FALSE(parse_signature(text).ok()) << text;

    const std::string key_line = key->public_key_line();
    // Refused keys: no key line, a truncated or lengthened key, two key lines, another algorithm,
    // a character outside the alphabet, and a signature line given in place of a key.
    const std::string bad_keys[] = {
        "",
        "untrusted comment: minisign public key\n",
        key_line.substr(4),
        key_line + "AAAA",
        key_line + "\n" + key_line,
        "RUQ" + key_line.substr(3),   // not "Ed"
        key_line.substr(0, key_line.size() - 1) + "*",
        sig_lines[1],
    };
    for (const auto& text : bad_keys) EXPECT_FALSE(parse_public_key(text).ok()) << text;
}

// Bytes are read last to first as one number and written in upper-case hex. So {0x34,0x12,0,...}
// is 0x1234, giving "1234". Only leading zeros are dropped; trailing ones stay, as in
// "F000000000000000".
TEST(MinisignKeyId, UpperCaseHexOfTheLittleEndianIdWithoutLeadingZeros) {
    EXPECT_EQ(key_id_text({0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}), "123456789ABCDEF");
    EXPECT_EQ(key_id_text({0x34, 0x12, 0, 0, 0, 0, 0, 0}), "1234");
    EXPECT_EQ(key_id_text({0, 0, 0, 0, 0, 0, 0, 0xF0}), "F000000000000000");
    // With no bytes, the number is zero, written "0".
    EXPECT_EQ(key_id_text({}), "0");
}

TEST_F(Minisign, KeyIdsReadAsMinisignShowsThem) {
    // minisign names the key in the public key's comment: "minisign public key <ID>".
    const std::string text = key->public_key_text();
    const auto pk = *parse_public_key(text);
    const std::string id = key_id_text(pk.key_id);
    EXPECT_FALSE(id.empty());
    // An 8-byte id has at most 16 hex digits.
    EXPECT_LE(id.size(), 16u);
    EXPECT_NE(text.find("minisign public key " + id), std::string::npos) << text << " vs " << id;
}
