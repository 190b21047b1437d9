// The transfer protocols: the engine table by protocol number (0 ASCII, 1 XMODEM, 2 Kermit,
// which has no engine and says so, then XMODEM-1K, YMODEM and ZMODEM), the list that chooses
// one and remembers the last choice, and the library's reset. The commands that use them are
// in commands.h.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace transfer {

class FileTarget;

// An engine returns when done; the outcome is its own to show. An upload engine takes the
// open file, a download engine the target opened on the name the user gave (which it
// completes or abandons).
using UploadEngine = void (*)(std::FILE* file);
using DownloadEngine = void (*)(FileTarget& target);
// A batch protocol's engines take the files to send, or the directory to store what the
// sender names in (empty: the current one), and open the files themselves.
using BatchUpload = void (*)(const std::vector<std::string>& paths);
using BatchDownload = void (*)(const std::string& directory);

struct Protocol {
  const char* list_item;  // its text in the protocol list
  UploadEngine upload;    // null for a batch protocol
  DownloadEngine download;
  char letter = 0;        // chooses it in the list (either case), and in the scripts
  BatchUpload batch_upload = nullptr;
  BatchDownload batch_download = nullptr;
};

constexpr int kProtocolCount = 6;
constexpr int kFirstNewProtocol = 3;  // the list's first three items are the oldest
extern const Protocol kProtocols[kProtocolCount];

void kermit_upload(std::FILE* file);
void kermit_download(FileTarget& target);

// The protocol list: a, x, k, 1, y and z (either case) choose at once; Esc cancels (a key
// pressed to get away must not start a transfer). Returns the protocol number 0-5, or -1
// after Esc. The protocol hook of the line state.
int select_protocol();
// The item chosen last time (1-6), 0 before the first choice and after an Esc.
int last_protocol_choice();
inline bool is_batch_protocol(int p) { return p >= 0 && p < kProtocolCount && kProtocols[p].batch_download; }

// What the command line says of the batch downloads: where the terminal's auto-started ones
// and the File menu's with an empty field store (empty: the current directory), and whether
// a ZMODEM start from the far end begins one at all.
struct TransferOptions {
  std::string download_directory;
  bool autostart = true;
};
inline TransferOptions transfer_options;

// Back to the values the program is loaded with.
void reset_transfer();

}  // namespace transfer
