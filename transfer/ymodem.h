// The 1024-byte block engines over the serial driver's waits: XMODEM-1K (one file, STX
// blocks of 1024 bytes, short ones of 128 for the tail, CRC-16 unless the receiver asks for
// the checksum) and YMODEM batch (each file named by block 0 with its size and time, the
// batch ended by an empty block 0; a received file is cut to the size the sender gave). The
// block bytes are in ymodem_block.h; like the other engines these are loops on the waits,
// the keyboard watched at every one.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "transfer/batch.h"

namespace transfer {

// Sends `file` from its current position, named `name` in the window.
void xmodem1k_send(std::FILE* file, const std::string& name, BatchIo& io);
// Receives one file, named `name` in the window; what arrives goes to io.write, every block
// whole, and io.close ends it. accept is not asked.
void xmodem1k_receive(const std::string& name, BatchIo& io);

void ymodem_send(const std::vector<std::string>& paths, BatchIo& io);
void ymodem_receive(BatchIo& io);

}  // namespace transfer
