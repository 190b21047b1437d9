// What a key sends down the line in the ANSI mode: the VT100/xterm sequences of the cursor
// and editing keys (the cursor keys' application form when the host asked for it with
// DECCKM), and the control keys as themselves. Key codes are the PC's (platform/keys.h).
#pragma once

#include <string_view>

namespace ansi {

// The bytes for `key`; empty for a key that sends nothing (the program's own: F1, F10, the
// Alt letters; and codes 128-255 that name no key the table knows).
std::string_view key_bytes(int key, bool application_cursor);

}  // namespace ansi
