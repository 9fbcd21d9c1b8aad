// The second-launch socket's names and message framing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/second_launch_frame.h"

namespace qm::platform::second_launch {
namespace {

using namespace std::string_literals;

// A record as it goes on the stream: identifier and length little-endian, then the bytes.
std::string record(std::uint32_t id, const std::string& bytes) {
    // Builds one record as the decoder reads it: the identifier and the payload length each become
    // four bytes, lowest first, and then the payload follows. So record(1543, "/w") is 07 06 00
    // 00, then 02 00 00 00, then "/w", ten bytes in all.
    std::string out;
    for (std::uint32_t value : {id, static_cast<std::uint32_t>(bytes.size())}) {
        // Shifts of 0, 8, 16 and 24 take the four bytes from lowest to highest, and masking with
        // 0xFF keeps one byte per step.
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
    }
    return out + bytes;
}

// The lock and socket names differ only in their last letter. fallback_folder puts its number
// after a dash, zero included, and home_fallback_folder appends a fixed name to the folder it is
// given.
TEST(SecondLaunchNames, ComeFromTheApplicationIdentifier) {
    EXPECT_EQ(lock_file_name(), "com.quillmarch.desktop-sim");
    EXPECT_EQ(socket_file_name(), "com.quillmarch.desktop-sic");
    EXPECT_EQ(fallback_folder(1000), "/tmp/com.quillmarch.desktop-1000");
    EXPECT_EQ(fallback_folder(0), "/tmp/com.quillmarch.desktop-0");
    EXPECT_EQ(home_fallback_folder("/home/ann/.cache"), "/home/ann/.cache/com.quillmarch.desktop-instance");
}

TEST(SecondLaunchFrame, IdentifierAndLengthAreLittleEndian) {
    // The s suffix keeps the embedded NUL, so the payload is 16 bytes (5 + 1 + 10) and its length
    // is written as 10 00 00 00.
    EXPECT_EQ(encode_message(1543, "/home\0quillmarch"s, ""), "\x07\x06\x00\x00\x10\x00\x00\x00/home\0quillmarch"s);
    // An empty launch payload still gets its eight-byte header with length zero, and the token
    // follows as its own record with identifier 1 and length 8.
    EXPECT_EQ(encode_message(1543, "", "id_TIME5"),
              "\x07\x06\x00\x00\x00\x00\x00\x00"s + "\x01\x00\x00\x00\x08\x00\x00\x00id_TIME5"s);
}

TEST(SecondLaunchFrame, RoundTripsTheLaunchAndItsToken) {
    // The empty argument and the non-ASCII one check that neither is dropped or altered on the way
    // through.
    const links::SecondLaunch launch{"/home/ana/Schedules", {"/usr/bin/quillmarch", "quillmarch://schedules", "", "ü"}};
    for (const char* token : {"", "xdg-open-4242-host-quillmarch-0_TIME123456", "wl-token:abc/DEF+="}) {
        const auto decoded = decode_message(encode_message(1543, links::encode_second_launch(launch), token));
        ASSERT_TRUE(decoded.has_value()) << token;
        EXPECT_EQ(decoded->launch.working_directory, launch.working_directory);
        EXPECT_EQ(decoded->launch.arguments, launch.arguments);
        EXPECT_EQ(decoded->startup_token, token);
    }
}

struct DecodeCase {
    const char* name;
    std::string message;
    std::optional<std::vector<std::string>> arguments;   // nothing: the message is ignored
    std::string directory;
    std::string token;
};

class DecodeMessage : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeMessage, ReadsTheFirstKnownLaunchRecord) {
    const auto& c = GetParam();
    const auto decoded = decode_message(c.message);
    // A message is either decoded in full or refused; a case whose arguments are absent expects a
    // refusal.
    ASSERT_EQ(decoded.has_value(), c.arguments.has_value());
    if (!decoded) return;
    EXPECT_EQ(decoded->launch.arguments, *c.arguments);
    EXPECT_EQ(decoded->launch.working_directory, c.directory);
    EXPECT_EQ(decoded->startup_token, c.token);
}

// Only the first launch record counts, whether in the NUL-separated 1543 form or the bar-separated
// 1542 form, and only the first token record counts. Unknown identifiers are skipped, and a token
// that is too long or holds a space or control byte is left out without losing the launch. A
// header cut short, a length past the end, or no launch record at all refuses the whole message,
// even after a good record. CutInsideRecord keeps 10 of the 12 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeMessage,
    ::testing::Values(
        DecodeCase{"Launch", record(1543, "/w\0q\0quillmarch://a"s), std::vector<std::string>{"q", "quillmarch://a"}, "/w", ""},
        DecodeCase{"TokenFirst", record(1, "t_TIME1") + record(1543, "/w\0q"s), std::vector<std::string>{"q"}, "/w", "t_TIME1"},
        DecodeCase{"OlderForm", record(1542, "/w|q|quillmarch://a\0rest"s), std::vector<std::string>{"q", "quillmarch://a"}, "/w", ""},
        DecodeCase{"UnknownRecordsSkipped", record(7, "x") + record(1543, "/w\0q"s) + record(99, ""),
                   std::vector<std::string>{"q"}, "/w", ""},
        DecodeCase{"FirstLaunchRecordCounts", record(1543, "/a\0one"s) + record(1542, "/b|two"),
                   std::vector<std::string>{"one"}, "/a", ""},
        DecodeCase{"FirstTokenCounts", record(1543, "/w"s) + record(1, "first") + record(1, "second"),
                   std::vector<std::string>{}, "/w", "first"},
        DecodeCase{"TokenWithSpaceLeftOut", record(1543, "/w"s) + record(1, "a b"), std::vector<std::string>{}, "/w", ""},
        DecodeCase{"TokenWithControlLeftOut", record(1543, "/w"s) + record(1, "a\nb"), std::vector<std::string>{}, "/w", ""},
        DecodeCase{"LongTokenLeftOut", record(1543, "/w"s) + record(1, std::string(kMaxStartupTokenBytes + 1, 'a')),
                   std::vector<std::string>{}, "/w", ""},
        DecodeCase{"LongestToken", record(1543, "/w"s) + record(1, std::string(kMaxStartupTokenBytes, 'a')),
                   std::vector<std::string>{}, "/w", std::string(kMaxStartupTokenBytes, 'a')},
        DecodeCase{"OtherIdentifierOnly", record(1541, "/w\0q"s), std::nullopt, "", ""},
        DecodeCase{"BigEndianIdentifier", "\x00\x00\x06\x07\x00\x00\x00\x02/w"s, std::nullopt, "", ""},
        DecodeCase{"TokenOnly", record(1, "t"), std::nullopt, "", ""},
        DecodeCase{"Empty", "", std::nullopt, "", ""},
        DecodeCase{"CutInsideHeader", record(1543, "/w") + "\x01\x00\x00"s, std::nullopt, "", ""},
        DecodeCase{"CutInsideRecord", record(1543, "/w\0q"s).substr(0, 10), std::nullopt, "", ""},
        DecodeCase{"LengthBeyondTheEnd", "\x07\x06\x00\x00\xFF\xFF\xFF\xFF/w"s, std::nullopt, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A payload of kMaxMessageBytes - 8 plus the eight-byte header makes the message exactly
// kMaxMessageBytes, and it decodes. An empty record adds eight bytes more, and then the whole
// message is refused rather than cut.
TEST(SecondLaunchFrame, AMessageOverTheLimitIsIgnored) {
    std::string message = record(1543, std::string(kMaxMessageBytes - 8, 'a'));
    ASSERT_EQ(message.size(), kMaxMessageBytes);
    EXPECT_TRUE(decode_message(message).has_value());
    EXPECT_FALSE(decode_message(message + record(7, "")).has_value());
}

// Accepted bytes run from ! to ~. A space, tab, NUL, DEL or any non-ASCII byte makes
// startup_token_or_nothing return an empty string.
TEST(SecondLaunchFrame, TheTokenIsPrintableAscii) {
    EXPECT_EQ(startup_token_or_nothing("xdg-open-1-h-q-0_TIME9"), "xdg-open-1-h-q-0_TIME9");
    EXPECT_EQ(startup_token_or_nothing("!~"), "!~");
    for (const std::string& bad : {"a b"s, "a\tb"s, "a\0b"s, "\x7F"s, "ü"s}) EXPECT_EQ(startup_token_or_nothing(bad), "");
    // encode_message leaves an unusable token out rather than sending it.
    EXPECT_EQ(encode_message(1543, "/w", "a b"), record(1543, "/w"));
}

}  // namespace
}  // namespace qm::platform::second_launch
