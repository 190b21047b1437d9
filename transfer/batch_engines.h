// The streaming and batch protocols as the protocol table, the File menu and the scripts
// start them: each entry runs its engine (zmodem.h, ymodem.h) with the program's window and
// files (batch_session.h). Like every engine's run, with flow control off and only on a line
// of 8 data bits.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace transfer {

class FileTarget;

void zmodem_upload(const std::vector<std::string>& paths);
// Into `directory` (empty: the current one).
void zmodem_download(const std::string& directory);
void ymodem_upload(const std::vector<std::string>& paths);
void ymodem_download(const std::string& directory);
// One file, as the single-file engines take it; the window names it by the line state's
// transfer_file_name.
void xmodem1k_upload(std::FILE* file);
void xmodem1k_download(FileTarget& target);

}  // namespace transfer
