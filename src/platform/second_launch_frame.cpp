/*
 * Implements the naming and wire format of the Linux hand-off. The name helpers build lock, socket
 * and fallback folder names from the build's application identifier. encode_message writes a
 * launch record and an optional token record, and decode_message walks the records back. Every
 * number passes through put_u32 and get_u32 as four little-endian bytes, so both ends agree
 * whatever the host's byte order.
 */
#include "platform/second_launch_frame.h"

#include "config/build_values.h"

namespace qm::platform::second_launch {

namespace {

void put_u32(std::string& out, std::uint32_t value) {
    // The least significant byte goes first: 1543 (0x607) becomes the bytes 07 06 00 00.
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t get_u32(std::string_view bytes) {
    std::uint32_t value = 0;
    // Shifts the bytes in from the last to the first, which inverts put_u32. Callers always pass
    // four bytes.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

void put_record(std::string& out, std::uint32_t id, std::string_view bytes) {
    put_u32(out, id);
    put_u32(out, static_cast<std::uint32_t>(bytes.size()));
    out.append(bytes);
}

bool is_launch_record(std::uint32_t id) {
    return id == links::kSecondLaunchDataId || id == links::kLegacySecondLaunchDataId;
}

}  // namespace

std::string lock_file_name() { return std::string(build::kAppIdentifier) + "-sim"; }

std::string socket_file_name() { return std::string(build::kAppIdentifier) + "-sic"; }

std::string fallback_folder(std::uint32_t uid) {
    return "/tmp/" + std::string(build::kAppIdentifier) + "-" + std::to_string(uid);
}

std::string home_fallback_folder(std::string_view cache_home) {
    return std::string(cache_home) + "/" + std::string(build::kAppIdentifier) + "-instance";
}

std::string startup_token_or_nothing(std::string_view token) {
    // A token that is too long, or that holds a space, a control character or a byte outside
    // ASCII, is dropped whole, not trimmed.
    if (token.size() > kMaxStartupTokenBytes) return {};
    for (char ch : token) {
        if (ch < '!' || ch > '~') return {};
    }
    return std::string(token);
}

std::string encode_message(std::uint32_t data_id, std::string_view payload, std::string_view startup_token) {
    std::string message;
    message.reserve(payload.size() + startup_token.size() + 16);
    put_record(message, data_id, payload);
    const std::string token = startup_token_or_nothing(startup_token);
    // An empty or rejected token adds no record, so the message then holds the launch record
    // alone.
    if (!token.empty()) put_record(message, kStartupTokenRecord, token);
    return message;
}

std::optional<IncomingLaunch> decode_message(std::string_view message) {
    if (message.size() > kMaxMessageBytes) return std::nullopt;
    std::optional<links::SecondLaunch> launch;
    std::string token;
    bool have_token = false;
    while (!message.empty()) {
        // Fewer than 8 remaining bytes cannot hold a header, so a trailing fragment rejects the
        // whole message.
        if (message.size() < 8) return std::nullopt;
        const std::uint32_t id = get_u32(message.substr(0, 4));
        const std::uint32_t length = get_u32(message.substr(4, 4));
        message.remove_prefix(8);
        // A length that reaches past the end rejects the message, for example a header declaring
        // 100 bytes with only 40 left.
        if (length > message.size()) return std::nullopt;
        const std::string_view bytes = message.substr(0, length);
        message.remove_prefix(length);
        // Once a launch is held, later launch records are skipped. Only the first token record is
        // read, even when its token is rejected to "", and unknown identifiers are consumed
        // without effect.
        if (is_launch_record(id) && !launch) {
            launch = links::decode_second_launch(id, bytes);
        } else if (id == kStartupTokenRecord && !have_token) {
            token = startup_token_or_nothing(bytes);
            have_token = true;
        }
    }
    // A message carrying only a token, or no records at all, yields nothing.
    if (!launch) return std::nullopt;
    return IncomingLaunch{std::move(*launch), std::move(token)};
}

}  // namespace qm::platform::second_launch
