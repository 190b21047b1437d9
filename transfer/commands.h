// The File menu's Upload and Download: the file-name prompt on rows 23-25, the file opened,
// the protocol chosen through the line state's protocol hook (ASCII without one), the engine
// run, the file closed. Menu commands take the menu and item numbers; they return 0 after
// "Not connected" (the menu stays open), else 1.
#pragma once

namespace transfer {

int cmd_upload(int menu, int item);
int cmd_download(int menu, int item);

// Asks for transfer_file_name under the title; returns the key that ended the editing (27
// for Esc). The name is left without its trailing blanks.
int ask_transfer_file(const char* title);

// Seconds a menu download waits for each character.
constexpr int kMenuDownloadTimeout = 60;

}  // namespace transfer
