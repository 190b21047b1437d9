// What the batch and streaming engines (YMODEM, ZMODEM, XMODEM-1K) hand to the pieces around
// them: the progress a run shows, the files a download stores, the end it reports. The engines
// hold the conversation with the far end and nothing else, so a test or a fuzz target puts a
// recorder here and the program its window and file target (batch_session.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/file_info.h"

namespace transfer {

class BatchIo {
 public:
  virtual ~BatchIo() = default;

  // --- What the window shows.
  // The protocol's choice of check, once the far end has settled it ("CRC-32").
  virtual void mode(const char* text) = 0;
  // A file begins: its number in the batch (from 1; 0 for a protocol of one file), its name
  // as stored or sent, and what the sender said of it (size and time when known).
  virtual void file(int number, const std::string& name, const FileInfo& info) = 0;
  // Bytes of the current file done, counted from its start (a resumed file from its offset).
  virtual void bytes(uint64_t done) = 0;
  // A retry, a damaged frame, a name changed: one line, shown until the next.
  virtual void note(const std::string& text) = 0;

  // --- Downloads: where a file's data goes.
  enum class Accept {
    kNew,     // stored from its start, under a free name
    kResume,  // the file begun before continues: `offset` says from where
    kSkip,    // not stored (the name was refused, or no file could be made); `why` says why
  };
  // A file is offered. `resume` when the sender asks to continue one begun before.
  virtual Accept accept(const FileInfo& info, bool resume, uint64_t& offset, std::string& why) = 0;
  // False when the write failed; `why` says how.
  virtual bool write(const uint8_t* data, size_t n, std::string& why) = 0;
  // The file ends: `complete` gives it its name, else what arrived is kept aside. False when
  // it could not be closed or named (`why`).
  virtual bool close(bool complete, std::string& why) = 0;

  // The run's end: "Transfer Complete" or "Transfer Aborted", and why when it failed.
  virtual void finish(bool success, const std::string& why) = 0;
};

}  // namespace transfer
