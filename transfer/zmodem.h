// The ZMODEM engines over the serial driver's waits: zmodem_send streams files to a receiver
// (the far end's rz, or one started by "rz\r" and ZRQINIT), zmodem_receive takes a batch from
// a sender into files the caller's BatchIo provides. CRC-32 when the receiver offers it, CRC-16
// else; damaged data is asked for again from its offset (ZRPOS); a sender's ZCRESUM continues
// a file kept from a broken run; five CANs end either side. Like the XMODEM engines, they are
// loops on the driver's waits rather than push machines: the conversation waits on the line
// and the keyboard at every step, and the bytes themselves are pure (zmodem_frame.h).
#pragma once

#include <string>
#include <vector>

#include "transfer/batch.h"

namespace transfer {

// Sends the files named, in order. The run's end goes to io.finish.
void zmodem_send(const std::vector<std::string>& paths, BatchIo& io);
// Receives every file the sender offers, until its ZFIN.
void zmodem_receive(BatchIo& io);

}  // namespace transfer
