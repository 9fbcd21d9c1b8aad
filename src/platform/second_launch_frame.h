// The second-launch hand-off over a local stream socket (the Linux build): the names of its
// lock and socket, and how a message is framed on the stream.
//
// A message is a sequence of records followed by the end of the sender's stream:
//
//     record = identifier (4 bytes) | length (4 bytes) | `length` bytes
//
// both numbers unsigned and little-endian. Records:
//   - 1543 or 1542: the second-launch payload, the same bytes that WM_COPYDATA carries with
//     that data identifier on Windows (links::encode_second_launch / decode_second_launch);
//   - kStartupTokenRecord: the launcher's startup-notification token, printable ASCII.
// The first launch record of a message counts; records with other identifiers are skipped,
// and a message without a launch record of a known identifier is ignored. The receiver closes
// the connection once it has handled the message, which tells the sender it was delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/second_launch.h"

namespace qm::platform::second_launch {

inline constexpr std::uint32_t kStartupTokenRecord = 1;
// A longer message is dropped unread (a command line is far shorter).
inline constexpr std::size_t kMaxMessageBytes = 8u << 20;
// A longer token, or one with other characters than printable ASCII, is left out.
inline constexpr std::size_t kMaxStartupTokenBytes = 1024;

// Held (flock) by the running shell for its whole life: whoever holds it owns the socket.
std::string lock_file_name();     // the application identifier followed by "-sim"
// The running shell listens here; a socket left by a shell that died is replaced.
std::string socket_file_name();   // the application identifier followed by "-sic"
// The private folder used when $XDG_RUNTIME_DIR is unset or not private to the user.
std::string fallback_folder(std::uint32_t uid);   // "/tmp/" + identifier + "-" + uid
// The one used when that is taken too (another user made it first): in the user's own cache folder,
// beside, not inside, the folder named after the identifier, which WebKit mounts into the sandbox
// of every web process (where a socket can still be connected to).
std::string home_fallback_folder(std::string_view cache_home);   // cache_home + "/" + identifier + "-instance"

// The token as it travels: the token itself when acceptable, else "".
std::string startup_token_or_nothing(std::string_view token);

// One message: the payload record with `data_id`, then the token record when there is a token.
std::string encode_message(std::uint32_t data_id, std::string_view payload, std::string_view startup_token);
// The launch a whole message carries; nothing when it carries none of a known identifier,
// ends inside a record, or is longer than kMaxMessageBytes.
std::optional<IncomingLaunch> decode_message(std::string_view message);

}  // namespace qm::platform::second_launch
