// The transfer protocols: the engine table by protocol number (0 ASCII, 1 XMODEM, 2 Kermit,
// which has no engine and says so), the list that chooses one and remembers the last choice,
// and the library's reset. The commands that use them are in commands.h.
#pragma once

#include <cstdio>

namespace transfer {

class FileTarget;

// An engine returns when done; the outcome is its own to show. An upload engine takes the
// open file, a download engine the target opened on the name the user gave (which it
// completes or abandons).
using UploadEngine = void (*)(std::FILE* file);
using DownloadEngine = void (*)(FileTarget& target);

struct Protocol {
  const char* list_item;  // its text in the protocol list
  UploadEngine upload;
  DownloadEngine download;
};

constexpr int kProtocolCount = 3;
extern const Protocol kProtocols[kProtocolCount];

void kermit_upload(std::FILE* file);
void kermit_download(FileTarget& target);

// The protocol list: a, x and k (either case) choose at once; Esc cancels (a key pressed to
// get away must not start a transfer). Returns the protocol number 0-2, or -1 after Esc. The
// protocol hook of the line state.
int select_protocol();
// The item chosen last time (1-3), 0 before the first choice and after an Esc.
int last_protocol_choice();

// Back to the values the program is loaded with.
void reset_transfer();

}  // namespace transfer
