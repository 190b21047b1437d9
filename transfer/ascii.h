// The plain ASCII transfer: the file's bytes sent as they are, ended by FFh, and received
// text stored with bit 7 cleared until a NUL, a DEL (or the FFh that ends an upload) or a
// time-out. The caller opens and closes the file, or the target; the status line counts the
// characters.
#pragma once

#include <cstdio>

namespace transfer {

class FileTarget;

// Sends the file from its current position (read, binary).
void ascii_upload(std::FILE* file);
// Stores what arrives in the target's file; a write that fails, the last one when the text is
// flushed at the end included, is told in the error box. Every end is the text's end: the
// target is completed.
void ascii_download(FileTarget& target);

}  // namespace transfer
