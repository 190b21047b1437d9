// What a key sends down the line in the ANSI mode: the VT100/xterm sequences of the cursor
// and editing keys (the cursor keys' application form when the host asked for it with
// DECCKM), the control keys as themselves, Alt and a letter as Esc and the letter. Key codes
// are the PC's (platform/keys.h); which keys the program keeps for itself is its business.
#pragma once

#include <string_view>

namespace ansi {

// The bytes for `key`; empty for a key that sends nothing (F1, F10, and codes 128-255 that
// name no key the table knows).
std::string_view key_bytes(int key, bool application_cursor);

}  // namespace ansi
