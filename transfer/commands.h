// The File menu's Upload and Download: the file-name prompt on rows 23-25, the file opened,
// the protocol chosen through the line state's protocol hook (ASCII without one), the engine
// run, the file closed; and the same for a script, without the prompt and the list. Menu
// commands take the menu and item numbers; they return 0 after "Not connected" (the menu
// stays open), else 1.
#pragma once

namespace transfer {

int cmd_upload(int menu, int item);
int cmd_download(int menu, int item);

// Asks for transfer_file_name under the title; returns the key that ended the editing (27
// for Esc). The name is left without its trailing blanks.
int ask_transfer_file(const char* title);

// A script's upload and download: the named file sent or received with the protocol of that
// number (0 ASCII, 1 XMODEM, 3 XMODEM-1K; 4 YMODEM and 5 ZMODEM send the files the name names
// and receive into the directory it names, or the download directory when it is empty; any
// other number sends or receives nothing). No prompt, no protocol
// list, no line-state slot, the time-out left as it is; a file that cannot be opened is
// passed over without a word. The script's transfer hooks.
void script_upload(const char* name, int protocol);
void script_download(const char* name, int protocol);

// Seconds a menu download waits for each character.
constexpr int kMenuDownloadTimeout = 60;

}  // namespace transfer
