// The streaming and batch protocols as the protocol table, the File menu and the scripts
// start them: each entry runs its engine (zmodem.h, ymodem.h) with the program's window and
// files (batch_session.h). The line must have 8 data bits; the block protocols run with
// XON/XOFF off (their blocks are binary), ZMODEM with it as it is (it escapes both).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace transfer {

void zmodem_upload(const std::vector<std::string>& paths);
// Into `directory` (empty: the current one).
void zmodem_download(const std::string& directory);
void ymodem_upload(const std::vector<std::string>& paths);
void ymodem_download(const std::string& directory);
// One file, open, as the single-file engines take it; the window names it by the line
// state's transfer_file_name.
void xmodem1k_upload(std::FILE* file);
void xmodem1k_download(std::FILE* file);

}  // namespace transfer
