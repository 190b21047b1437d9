// The two XMODEM engines over the serial driver's waits: xmodem_upload sends an open file,
// xmodem_download receives into one; 128-byte blocks with checksum or CRC-16 as the receiver
// chooses. Each shows its progress in a window of its own (columns 20-52, rows 10-14) and
// returns when the run has ended; the caller opens and closes the file. The bytes themselves
// (blocks, CRC, the receiver's checks) are in xmodem_block.h.
#pragma once

#include <cstdio>

namespace transfer {

// Sends the file from its current position.
void xmodem_upload(std::FILE* file);
// Writes what arrives from the file's current position: every accepted block whole, fill
// bytes included.
void xmodem_download(std::FILE* file);

}  // namespace transfer
