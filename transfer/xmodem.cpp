#include "transfer/xmodem.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "serial/serial_port.h"
#include "transfer/engine.h"
#include "transfer/engine_waits.h"
#include "transfer/file_target.h"
#include "transfer/xmodem_block.h"

namespace transfer {

using namespace xmodem;

namespace {

constexpr const char* kUploadTitle = "XMODEM Upload (CHKSUM)";
constexpr const char* kUploadCrcTitle = " XMODEM Upload (CRC)  ";
constexpr const char* kDownloadTitle = "XMODEM Download (CHKSUM)";
constexpr const char* kDownloadCrcTitle = " XMODEM Download (CRC)  ";
// Written over each other, so each pair must be the same length.
static_assert(std::char_traits<char>::length(kUploadTitle) ==
              std::char_traits<char>::length(kUploadCrcTitle));
static_assert(std::char_traits<char>::length(kDownloadTitle) ==
              std::char_traits<char>::length(kDownloadCrcTitle));

constexpr int kBlockRow = ProgressWindow::kBlockRow;
constexpr int kTriesRow = ProgressWindow::kTriesRow;

// A byte from the line within timeout_seconds, kTimedOut when none came.
int receive_byte() {
  const int c = serial::receive_byte_within(serial::comm_params.timeout_seconds);
  return c == serial::kNoByte ? kTimedOut : c;
}

// Why a write failed, short enough for the window's tries row.
const char* write_failure(int err) {
  switch (err) {
    case ENOSPC:
      return "Write failed: disk full";
    case EFBIG:
      return "Write failed: file too large";
    case EDQUOT:
      return "Write failed: quota exceeded";
    case EROFS:
      return "Write failed: read-only disk";
    case EIO:
      return "Write failed: I/O error";
    default:
      return "Write failed";
  }
}

void show_tries(ProgressWindow& w, int tries) {
  char text[24];
  std::snprintf(text, sizeof text, "%2d tries", tries);
  w.write(kTriesRow, text);
}

// --- Upload ------------------------------------------------------------------------------

// Quiet wanted on the line before a block (or the end) goes out after the receiver asked for
// it, and the longest such wait; and the pause after an ACK.
constexpr int64_t kQuietUs = 20'000;
constexpr int64_t kMostSettleUs = 1'000'000;
constexpr int64_t kAfterAckUs = 1'000;

// Whether a block came back acknowledged sooner than the line's speed could have carried it
// there: a line with no byte time of its own (a pty, a TCP cable), where a receiver that empties
// its input after its ACK can lose the next block if it follows at once. On a real line the
// bytes take their time and no pause is needed.
bool unpaced_line(int64_t turnaround_us, int frame_length) {
  const int baud = serial::comm_params.baud > 0 ? serial::comm_params.baud : 2400;
  const int64_t carried_us = int64_t(frame_length) * 10 * 1'000'000 / baud;
  return turnaround_us < carried_us / 2;
}

// Waits until the line has been quiet for a moment, dropping what arrives. A receiver may
// empty its input just after it sends NAK or its start signal (lrzsz's rx does), which would
// swallow a block sent at once; and start signals it repeated while no one listened would
// later read as answers to blocks.
void settle_line() { await_quiet(kQuietUs, kMostSettleUs); }

// The receiver's start signal: looked for in up to 12 waits of 6 seconds, of which the 12th
// is not examined; other characters are ignored. Each wait counts a try. Returns the last
// character read, or kEscaped.
int await_start_signal(int& tries) {
  int c = kTimedOut;
  for (;;) {
    if (tries++ >= kMaxTries) break;
    if (c == kNak || c == kCrcStart) break;
    c = await_byte(serial::comm_params.timeout_seconds);
    if (c == kEscaped) break;
  }
  return c;
}

// The upload's state from block to block.
struct Upload {
  EngineRun& run;
  std::FILE* file;
  bool crc = false;
  int tries = 0;
  uint8_t number = 1;
  uint8_t frame[kMaxFrame] = {};
  int frame_length = 0;
  bool end_of_file = false;
  bool pause_after_ack = false;
};

enum class Next { kBlock, kSent, kAborted };

// Frames the next block of the file; kSent when the file has been sent.
Next frame_next_block(Upload& u) {
  uint8_t data[kBlockData];
  std::memset(data, kFill, sizeof data);
  const size_t n = std::fread(data, 1, kBlockData, u.file);
  if (std::ferror(u.file)) {
    // Not the end of the file: the receiver must not take what it has for all of it.
    u.run.window().write(kTriesRow, "Cannot read the file");
    serial::send_char(kCan);
    return Next::kAborted;
  }
  if (n < size_t(kBlockData)) u.end_of_file = true;
  if (n == 0) return Next::kSent;
  u.frame_length = frame_block(u.number, data, u.crc, u.frame);
  return Next::kBlock;
}

// Sends the framed block and takes the receiver's answer: kBlock to go on (with the next
// block, or this one again), kSent after the last block's ACK.
Next send_framed_block(Upload& u) {
  char text[24];
  std::snprintf(text, sizeof text, "Block %d  ", u.number);
  u.run.window().write(kBlockRow, text);
  if (esc_typed()) {
    serial::send_char(kCan);
    return Next::kAborted;
  }
  for (int i = 0; i < u.frame_length; ++i) serial::send_char(u.frame[i]);
  const int64_t sent_at = platform::pc().now_us();
  const int r = receive_byte();
  if (r == kAck) {
    ++u.number;
    u.tries = 0;
    u.run.window().write(kTriesRow, "        ");
    // A receiver may empty its input right after its ACK too (lrzsz's rx does). Once the
    // line has shown it has no byte time, every block waits a moment (a block that comes
    // back late, after a receiver lost the one before, says nothing about the line).
    if (!u.pause_after_ack)
      u.pause_after_ack = unpaced_line(platform::pc().now_us() - sent_at, u.frame_length);
    u.frame_length = 0;
    if (u.pause_after_ack) platform::pc().pause_us(kAfterAckUs);
    return u.end_of_file ? Next::kSent : Next::kBlock;
  }
  if (r == kCan || r == kTimedOut) return Next::kAborted;
  // NAK; and any other answer (line noise on the ACK or NAK) counts as one: moving on would
  // send the next part of the file under the old block number.
  ++u.tries;
  show_tries(u.run.window(), u.tries);
  settle_line();
  return Next::kBlock;
}

// The end goes out until the receiver answers it: one lost to noise would leave the receiver
// waiting (and its file unfinished) while this side reported success. A NAK, or noise, asks
// for it again and counts a try; a CAN refuses it. Silence is taken for an answer: a receiver
// may leave as soon as it has answered (lrzsz's rx empties the line as it goes, its ACK with
// it).
bool send_end(Upload& u) {
  while (u.tries < kMaxTries) {
    serial::send_char(kEot);
    const int r = receive_byte();
    if (r == kAck || r == kTimedOut) return true;
    if (r == kCan) return false;
    ++u.tries;
    show_tries(u.run.window(), u.tries);
    settle_line();
  }
  return false;
}

}  // namespace

void xmodem_upload(std::FILE* file) {
  serial::CommParams& p = serial::comm_params;
  EngineRun run(kUploadTitle);
  Upload u{run, file};
  if (run.refused()) u.tries = kMaxTries;
  p.timeout_seconds = 6;
  const int start = await_start_signal(u.tries);
  if (start == kEscaped) {
    serial::send_char(kCan);
    u.tries = kMaxTries;  // aborted
  }
  u.crc = start == kCrcStart;
  if (u.crc) run.window().set_title(kUploadCrcTitle);
  if (start == kCrcStart || start == kNak) settle_line();
  p.timeout_seconds = 10;

  Next next = Next::kBlock;
  while (next == Next::kBlock && u.tries < kMaxTries) {
    if (u.frame_length == 0) next = frame_next_block(u);
    if (next == Next::kBlock) next = send_framed_block(u);
  }
  const bool acknowledged = next == Next::kSent && send_end(u);
  run.finish(acknowledged ? "Transfer Completed" : "Transfer Aborted");
}

// --- Download ----------------------------------------------------------------------------

namespace {

// The download's state from block to block.
struct Download {
  EngineRun& run;
  FileTarget& target;
  bool crc = true;
  int tries = 0;
  uint8_t last = 0;  // the number of the last accepted block
  bool accepted_any = false;
};

// What the start phase ended on: the SOH of the first block, the EOT of an empty file, or
// neither (the run is over, aborted).
enum class Began { kBlock, kEndOfFile, kAborted };

// Start phase: C twice, then NAK up to ten times, until a block begins. A sender with an
// empty file answers with EOT at once: that is the whole file, not noise to wait out. Esc
// ends it, with CAN: no block has come yet to look for Esc after.
Began start_phase(Download& d) {
  int c = kTimedOut;
  while (c != kSoh && c != kEot && d.tries < kMaxTries) {
    d.crc = d.tries < 2;
    ++d.tries;
    serial::send_char(d.crc ? kCrcStart : kNak);
    c = await_byte(serial::comm_params.timeout_seconds);
    if (c != kTimedOut && c != kSoh && c != kEot && c != kEscaped && !pause_unless_esc(6'000'000))
      c = kEscaped;
    if (c == kEscaped) {
      serial::send_char(kCan);
      return Began::kAborted;
    }
  }
  if ((c == kSoh || c == kEot) && d.crc) d.run.window().set_title(kDownloadCrcTitle);
  if (c == kSoh) return Began::kBlock;
  return c == kEot ? Began::kEndOfFile : Began::kAborted;
}

// Reads the rest of a block after its first character: number, complement and check into
// `block`, the 128 bytes into `data`. False when a wait expired.
bool read_block_body(bool crc, ReceivedBlock& block, uint8_t* data) {
  auto next = [](uint8_t& out) {
    const int c = receive_byte();
    out = uint8_t(c);
    return c != kTimedOut;
  };
  if (!next(block.number) || !next(block.complement)) return false;
  for (int i = 0; i < kBlockData; ++i)
    if (!next(data[i])) return false;
  uint8_t high = 0, low = 0;
  if (!next(high) || (crc && !next(low))) return false;
  block.check = crc ? uint16_t(high << 8 | low) : high;
  return true;
}

// An error, by its verdict: a try counted, the text shown while the per-character time-out is
// 1 second (errors in a block's body and the time-out that follows it), then the answer sent.
// True when the run ends there.
bool report_error(Download& d, Verdict v) {
  const VerdictRow& row = verdict_row(v);
  ++d.tries;
  if (serial::comm_params.timeout_seconds == 1) {
    char text[40];
    std::snprintf(text, sizeof text, "%s (%d tries)", row.error_text, d.tries);
    d.run.window().write(kTriesRow, text);
  }
  serial::send_char(row.answer);
  return row.ends_run;
}

enum class Taken { kGoOn, kAborted };

// Block acceptance. A repeat goes over the copy already written; a "repeat" of the block
// before the first (number 0 with nothing accepted yet) has nothing to go over and is not
// written, nor is a repeat in a file that cannot step back.
Taken accept_block(Download& d, const ReceivedBlock& block, Verdict v) {
  std::FILE* file = d.target.file();
  bool write = true;
  if (v == Verdict::kRepeat) write = d.accepted_any && std::fseek(file, -kBlockData, SEEK_CUR) == 0;
  if (write) {
    errno = 0;
    const size_t n = std::fwrite(block.data, 1, kBlockData, file);
    // Flushed at once, so that a full disk stops the sender now, not at the end.
    if (n != size_t(kBlockData) || std::fflush(file) != 0) {
      d.run.window().write(kTriesRow, write_failure(errno));
      serial::send_char(kCan);
      return Taken::kAborted;
    }
  }
  d.last = block.number;
  d.accepted_any = true;
  d.tries = 0;
  if (esc_typed()) {
    serial::send_char(kCan);
    return Taken::kAborted;
  }
  serial::send_char(verdict_row(v).answer);
  return Taken::kGoOn;
}

// The block loop, from the first block's SOH (come in the start phase) to the end: true when
// the run ended on EOT.
bool receive_blocks(Download& d) {
  serial::CommParams& p = serial::comm_params;
  bool first = true;     // the first block's SOH came in the start phase
  bool expired = false;  // the previous wait ran out
  int c = kSoh;
  uint8_t data[kBlockData];
  while (d.tries < kMaxTries) {
    if (expired) {
      // The wait ran out with no block under way: Esc is taken now, not after a block that a
      // silent sender may never send. (While blocks come, it is looked for after each one.)
      if (esc_typed()) {
        serial::send_char(kCan);
        return false;
      }
      report_error(d, Verdict::kTimedOut);
      expired = false;
    }
    char text[24];
    std::snprintf(text, sizeof text, "Block %d   ", d.last + 1);
    d.run.window().write(kBlockRow, text);
    if (!first) {
      p.timeout_seconds = 10;
      c = receive_byte();
      if (c == kTimedOut) {
        expired = true;
        continue;
      }
      if (c == kCan) return false;
      if (c == kEot) {
        serial::send_char(kAck);
        return true;
      }
    }
    first = false;

    p.timeout_seconds = 1;
    ReceivedBlock block;
    block.first = c;
    block.data = data;
    if (!read_block_body(d.crc, block, data)) {
      expired = true;
      continue;
    }
    const Verdict v = judge_block(block, d.crc, d.last);
    if (v == Verdict::kAccept || v == Verdict::kRepeat) {
      if (accept_block(d, block, v) == Taken::kAborted) return false;
    } else if (report_error(d, v)) {
      return false;
    }
  }
  return false;
}

}  // namespace

void xmodem_download(FileTarget& target) {
  serial::CommParams& p = serial::comm_params;
  EngineRun run(kDownloadTitle);
  Download d{run, target};
  if (run.refused()) d.tries = kMaxTries;
  p.timeout_seconds = 6;
  const Began began = start_phase(d);
  bool complete = false;
  if (began == Began::kEndOfFile) {
    serial::send_char(kAck);
    complete = true;
  } else if (began == Began::kBlock) {
    complete = receive_blocks(d);
  }
  // The file takes its name before the message says the transfer is complete.
  if (complete)
    target.complete();
  else
    target.abandon();
  run.finish(complete ? "Transfer Complete" : "Transfer Aborted");
  p.timeout_seconds = 10;
}

}  // namespace transfer
