// The two XMODEM engines over the engines' shared pieces (engine.h): xmodem_upload sends an
// open file, xmodem_download receives into a file target; 128-byte blocks with checksum or
// CRC-16 as the receiver chooses. Each shows its progress in the progress window and returns
// when the run has ended; the caller opens and closes the file, or the target. The bytes
// themselves (blocks, CRC, the receiver's verdicts and answers) are in xmodem_block.h.
#pragma once

#include <cstdio>

namespace transfer {

class FileTarget;

// Sends the file from its current position.
void xmodem_upload(std::FILE* file);
// Writes what arrives into the target's file: every accepted block whole, fill bytes
// included. Completes the target (the file takes its name) before it says the transfer is
// complete, and abandons it on any other end.
void xmodem_download(FileTarget& target);

}  // namespace transfer
