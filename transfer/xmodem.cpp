#include "transfer/xmodem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "serial/serial_port.h"
#include "transfer/cancel.h"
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

constexpr int64_t kSecondUs = 1'000'000;

// A far end's cancel: two CANs in a row, or one CAN after which the line stays silent for a
// second (a sender that sends only one). A CAN followed by anything else is noise.
constexpr int kCansThatCancel = 2;
constexpr int64_t kSilenceAfterCanUs = kSecondUs;

// How long one byte takes on the line at the configured speed (10 bit times).
int64_t byte_time_us() {
  const int baud = serial::comm_params.baud > 0 ? serial::comm_params.baud : 2400;
  return 10 * kSecondUs / baud;
}

// The longest wait for the line to rest: a line that never rests is answered anyway.
constexpr int64_t kMostQuietUs = 3 * kSecondUs;
// In what a receiver drops while it waits for the line to rest, block data among it, a cancel
// is a run no data is likely to hold; a shorter run at the very end is a cancel only if the
// sender then stays silent for kSilenceAfterCanUs.
constexpr int kCansInData = 5;
// A block that has not begun this long after the answer to the one before is asked for again
// once, without counting a try: the answer may have been lost, and the sender waits for one.
constexpr int64_t kNudgeAfterUs = 1'500'000;

enum class Heard { kCancel, kEscaped, kNoise };

// After a CAN: whether the far end cancels (the next byte a CAN too, or none for a second).
// A byte that is neither is taken and dropped with the CAN.
Heard after_can() {
  const int c = await_byte_until(platform::pc().now_us() + kSilenceAfterCanUs);
  if (c == kEscaped) return Heard::kEscaped;
  return c == kCan || c == kTimedOut ? Heard::kCancel : Heard::kNoise;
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

// How a run ended short of success.
enum class End { kDone, kAborted, kEscaped, kCancelledThere };

// The end of a run: the cancel where the far end may still be at it, the window's last word.
void finish(EngineRun& run, End end, const char* success) {
  if (!run.refused() && (end == End::kAborted || end == End::kEscaped)) run.cancel();
  run.finish(end == End::kDone ? success : "Transfer Aborted", end != End::kDone);
}

// --- Upload ------------------------------------------------------------------------------

// The quiet wanted on the line before a block goes out after the receiver asked for it, and
// the pause after an ACK, start where they cost nothing and grow each time a receiver lost a
// block sent after them: a receiver may empty its input just after it sends its start
// signal, NAK or ACK (lrzsz's rx does), swallowing a block that comes too soon.
constexpr int64_t kFirstQuietUs = 20'000;
constexpr int64_t kMostQuietBeforeUs = 500'000;
constexpr int64_t kFirstAckPauseUs = 200;
constexpr int64_t kMostAckPauseUs = 3200;

// The upload's state from block to block.
struct Upload {
  EngineRun& run;
  std::FILE* file;
  bool crc = false;
  int tries = 0;
  int64_t index = 1;    // of the block in the file, from 1
  uint8_t number = 1;   // as it goes on the line
  int64_t size = -1;    // the file's, when it can be told
  int64_t acknowledged = 0;  // bytes of the file the receiver has taken
  uint8_t frame[kMaxFrame] = {};
  int frame_length = 0;
  bool end_of_file = false;
  int64_t quiet_before_us = kFirstQuietUs;
  int64_t ack_pause_us = 0;
  // How the block in hand last went out: right after an ACK, without a pause.
  bool sent_at_once = false;
};

// Waits until the line has been quiet for the upload's moment, dropping what arrives (and
// start signals a receiver repeated while no one listened, which would read as answers).
// kDone, or the end Esc or the receiver's cancel made.
End settle_line(Upload& u) {
  const Drained d = await_quiet(u.quiet_before_us, kMostQuietBeforeUs, kCansThatCancel);
  if (d.escaped) return End::kEscaped;
  if (d.longest_can_run >= kCansThatCancel) return End::kCancelledThere;
  return End::kDone;
}

// A block the receiver never saw: the quiet or the pause it went out after was too short.
void lost_block(Upload& u) {
  if (u.sent_at_once)
    u.ack_pause_us = u.ack_pause_us ? std::min(2 * u.ack_pause_us, kMostAckPauseUs) : kFirstAckPauseUs;
  else
    u.quiet_before_us = std::min(2 * u.quiet_before_us, kMostQuietBeforeUs);
}

// The receiver's start signal: looked for in up to 12 waits of 6 seconds, of which the 12th
// is not examined; other characters are ignored. Each wait counts a try. Returns the last
// character read, or kEscaped, or kCan for the receiver's cancel.
int await_start_signal(int& tries) {
  int c = kTimedOut;
  for (;;) {
    if (tries++ >= kMaxTries) break;
    if (c == kNak || c == kCrcStart) break;
    c = await_byte(serial::comm_params.timeout_seconds);
    if (c == kEscaped) break;
    if (c == kCan) {
      const Heard h = after_can();
      if (h == Heard::kEscaped) return kEscaped;
      if (h == Heard::kCancel) return kCan;
    }
  }
  return c;
}

enum class Next { kBlock, kSent, kEnd };

// Frames the next block of the file; kSent when the file has been sent.
Next frame_next_block(Upload& u, End& end) {
  uint8_t data[kBlockData];
  std::memset(data, kFill, sizeof data);
  const size_t n = std::fread(data, 1, kBlockData, u.file);
  if (std::ferror(u.file)) {
    // Not the end of the file: the receiver must not take what it has for all of it.
    u.run.window().write(kTriesRow, "Cannot read the file");
    end = End::kAborted;
    return Next::kEnd;
  }
  if (n < size_t(kBlockData)) u.end_of_file = true;
  if (n == 0) return Next::kSent;
  u.frame_length = frame_block(u.number, data, u.crc, u.frame);
  return Next::kBlock;
}

// The block line for the block in hand, counted from 1 through the whole file (not as its
// number goes on the line, 0 after 255), and the figures.
void show_progress(Upload& u, bool block_line = true) {
  if (block_line) {
    char text[24];
    std::snprintf(text, sizeof text, "Block %lld  ", static_cast<long long>(u.index));
    u.run.window().write(kBlockRow, text);
  }
  u.run.window().show({.bytes = u.acknowledged, .size = u.size});
}

// Sends the framed block (unless `resend` is false: it went out and the answer is still
// awaited) and takes the receiver's answer: kBlock to go on (with the next block, or this one
// again), kSent after the last block's ACK.
Next send_framed_block(Upload& u, bool& resend, End& end) {
  serial::CommParams& p = serial::comm_params;
  show_progress(u);
  if (resend) {
    if (esc_typed()) {
      end = End::kEscaped;
      return Next::kEnd;
    }
    if (send_bytes(u.frame, u.frame_length, p.timeout_seconds) == Sent::kEscaped) {
      end = End::kEscaped;
      return Next::kEnd;
    }
  }
  const int64_t sent_at = platform::pc().now_us();
  int r = await_byte(p.timeout_seconds);
  if (r == kEscaped) {
    end = End::kEscaped;
    return Next::kEnd;
  }
  if (r == kCan) {
    const Heard h = after_can();
    if (h != Heard::kNoise) {
      end = h == Heard::kEscaped ? End::kEscaped : End::kCancelledThere;
      return Next::kEnd;
    }
  }
  if (r == kAck) {
    u.acknowledged += kBlockData;
    if (u.size >= 0) u.acknowledged = std::min(u.acknowledged, u.size);
    ++u.index;
    ++u.number;
    u.tries = 0;
    u.run.window().write(kTriesRow, "        ");
    u.frame_length = 0;
    resend = true;
    // What follows (the next block, or the end) waits the pause a receiver has needed.
    u.sent_at_once = u.ack_pause_us == 0;
    if (u.ack_pause_us && !pause_unless_esc(u.ack_pause_us)) {
      end = End::kEscaped;
      return Next::kEnd;
    }
    return u.end_of_file ? Next::kSent : Next::kBlock;
  }
  ++u.tries;
  show_tries(u.run.window(), u.tries);
  if (r == kTimedOut) {
    // No answer at all: the receiver lost the block, and asks again when its own wait runs
    // out. Sent again unasked, it could reach the receiver twice; so it waits for the asking.
    lost_block(u);
    resend = false;
    return Next::kBlock;
  }
  // NAK; and any other answer (line noise on the ACK or NAK) counts as one: moving on would
  // send the next part of the file under the old block number. A NAK long after the block
  // is the receiver's own wait running out: it never saw the block.
  const int64_t carried_us = int64_t(u.frame_length) * byte_time_us();
  if (platform::pc().now_us() - sent_at > carried_us + kSecondUs) lost_block(u);
  resend = true;
  u.sent_at_once = false;
  end = settle_line(u);
  return end == End::kDone ? Next::kBlock : Next::kEnd;
}

// The end goes out until the receiver answers it: one lost to noise would leave the receiver
// waiting (and its file unfinished) while this side reported success. A NAK, or noise, asks
// for it again and counts a try; a cancel refuses it. Silence is taken for an answer: a
// receiver may leave as soon as it has answered (lrzsz's rx empties the line as it goes, its
// ACK with it).
End send_end(Upload& u) {
  while (u.tries < kMaxTries) {
    serial::send_char(kEot);
    const int r = await_byte(serial::comm_params.timeout_seconds);
    if (r == kAck || r == kTimedOut) return End::kDone;
    if (r == kEscaped) return End::kEscaped;
    if (r == kCan) {
      const Heard h = after_can();
      if (h == Heard::kCancel) return End::kCancelledThere;
      if (h == Heard::kEscaped) return End::kEscaped;
    }
    ++u.tries;
    show_tries(u.run.window(), u.tries);
    const End e = settle_line(u);
    if (e != End::kDone) return e;
  }
  return End::kAborted;
}

int64_t file_size_from_here(std::FILE* f) {
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return end >= here ? int64_t(end - here) : -1;
}

}  // namespace

void xmodem_upload(std::FILE* file) {
  serial::CommParams& p = serial::comm_params;
  EngineRun run(kUploadTitle);
  Upload u{run, file};
  u.size = file_size_from_here(file);
  if (run.refused()) u.tries = kMaxTries;
  p.timeout_seconds = 6;
  End end = End::kAborted;
  const int start = await_start_signal(u.tries);
  if (start == kEscaped) end = End::kEscaped;
  if (start == kCan) end = End::kCancelledThere;
  u.crc = start == kCrcStart;
  if (u.crc) run.window().set_title(kUploadCrcTitle);
  if (start == kCrcStart || start == kNak) end = settle_line(u);
  p.timeout_seconds = 10;

  Next next = end == End::kDone ? Next::kBlock : Next::kEnd;
  bool resend = true;
  while (next == Next::kBlock) {
    if (u.tries >= kMaxTries) {
      end = End::kAborted;
      break;
    }
    if (u.frame_length == 0) next = frame_next_block(u, end);
    if (next == Next::kBlock) next = send_framed_block(u, resend, end);
  }
  if (next == Next::kSent) {
    show_progress(u, false);
    end = send_end(u);
  }
  finish(run, end, "Transfer Completed");
}

// --- Download ----------------------------------------------------------------------------

namespace {

// The download's state from block to block.
struct Download {
  EngineRun& run;
  FileTarget& target;
  bool crc = true;
  int tries = 0;
  uint8_t last = 0;        // the number of the last accepted block
  int64_t accepted = 0;    // blocks accepted, repeats not counted
  bool eot_asked = false;  // an EOT was answered NAK, to hear it again
  bool cans_heard = false;  // what was dropped last ended in CANs
  // The quiet that tells that the sender has stopped: a moment, and ten times the gap
  // between the bytes of the last block read (the line's own pace, not its setting).
  int64_t quiet_us = 20'000;
};

// What the start phase ended on: the first character of the first block or of the end (SOH
// or EOT), or how the run ended there.
struct Began {
  int first = kTimedOut;
  End end = End::kAborted;
};

// Drops what a sender that is not speaking XMODEM yet sends (its own messages, line noise)
// for `us`, so that none of it reaches the terminal window; a cancel or Esc ends the wait.
End drop_junk(int first, int64_t us) {
  CanRun cans;
  cans.add(first, kCansThatCancel);
  const int64_t until = platform::pc().now_us() + us;
  for (;;) {
    const int c = await_byte_until(until);
    if (c == kEscaped) return End::kEscaped;
    if (c == kTimedOut) {
      // A lone CAN and then silence: a sender's cancel, as after_can() reads it.
      if (cans.length() > 0) return End::kCancelledThere;
      if (platform::pc().now_us() >= until) return End::kDone;
      continue;
    }
    if (cans.add(c, kCansThatCancel)) return End::kCancelledThere;
  }
}

// Start phase: C twice, then NAK up to ten times, until a block or the end begins; after
// anything else 6 seconds more, with what comes dropped.
Began start_phase(Download& d) {
  while (d.tries < kMaxTries) {
    d.crc = d.tries < 2;
    ++d.tries;
    serial::send_char(d.crc ? kCrcStart : kNak);
    const int c = await_byte(serial::comm_params.timeout_seconds);
    if (c == kEscaped) return {c, End::kEscaped};
    if (c == kSoh || c == kEot) {
      if (d.crc) d.run.window().set_title(kDownloadCrcTitle);
      return {c, End::kDone};
    }
    if (c == kTimedOut) continue;
    const End e = drop_junk(c, 6 * kSecondUs);
    if (e != End::kDone) return {c, e};
  }
  return {kTimedOut, End::kAborted};
}

enum class Read { kWhole, kTimedOut, kEscaped };

// Reads the rest of a block after its SOH: number, complement and check into `block`, the
// 128 bytes into `data`.
Read read_block_body(bool crc, ReceivedBlock& block, uint8_t* data) {
  int failed = 0;
  auto next = [&failed](uint8_t& out) {
    const int c = await_byte(serial::comm_params.timeout_seconds);
    if (c < 0) failed = c;
    out = uint8_t(c);
    return c >= 0;
  };
  const auto outcome = [&failed] { return failed == kEscaped ? Read::kEscaped : Read::kTimedOut; };
  if (!next(block.number) || !next(block.complement)) return outcome();
  for (int i = 0; i < kBlockData; ++i)
    if (!next(data[i])) return outcome();
  uint8_t high = 0, low = 0;
  if (!next(high) || (crc && !next(low))) return outcome();
  block.check = crc ? uint16_t(high << 8 | low) : high;
  return Read::kWhole;
}

// Lets the line go quiet before an answer, so that the rest of a block sent twice, or of one
// misread, is not read as the next one. Its outcome: kDone, with `came` telling whether
// anything arrived meanwhile; or how the run ends.
End let_line_rest(Download& d, bool& came) {
  const Drained q = await_quiet(d.quiet_us, kMostQuietUs, kCansInData);
  came = q.bytes > 0;
  if (q.escaped) return End::kEscaped;
  if (q.longest_can_run >= kCansInData) return End::kCancelledThere;
  if (q.trailing_cans >= kCansThatCancel) d.cans_heard = true;
  return End::kDone;
}

// The first character of a block, or of the end: within 10 seconds, the sender asked again
// once on the way; after CANs that ended what was dropped, silence for a second is their
// cancel.
int await_block_start(Download& d) {
  serial::CommParams& p = serial::comm_params;
  p.timeout_seconds = 10;
  platform::Machine& m = platform::pc();
  if (d.cans_heard) {
    d.cans_heard = false;
    const int c = await_byte_until(m.now_us() + kSilenceAfterCanUs);
    return c == kTimedOut ? kCan : c;
  }
  const int64_t began = m.now_us();
  int c = await_byte_until(began + kNudgeAfterUs);
  if (c != kTimedOut) return c;
  serial::send_char(kNak);
  c = await_byte_until(began + int64_t(p.timeout_seconds) * kSecondUs);
  return c;
}

// An error, by its verdict: a try counted, the text shown when `shown` (errors in a block and
// the time-out that follows one; a wait for a block that never began is not an error of a
// block), then the answer sent. True when the run ends there.
bool report_error(Download& d, Verdict v, bool shown) {
  const VerdictRow& row = verdict_row(v);
  ++d.tries;
  if (shown) {
    char text[40];
    std::snprintf(text, sizeof text, "%s (%d tries)", row.error_text, d.tries);
    d.run.window().write(kTriesRow, text);
  }
  if (!row.ends_run) serial::send_char(row.answer);
  return row.ends_run;
}

// The block line for the block awaited, counted from 1 through the whole file, and the
// figures.
void show_progress(Download& d, bool block_line = true) {
  if (block_line) {
    char text[24];
    std::snprintf(text, sizeof text, "Block %lld   ", static_cast<long long>(d.accepted + 1));
    d.run.window().write(kBlockRow, text);
  }
  d.run.window().show({.bytes = d.accepted * kBlockData});
}

// Block acceptance: the block written (a repeat over the copy already written; a "repeat" of
// the block before the first, number 0 with nothing accepted yet, has nothing to go over and
// is not written), then the answer. A sender that sent on while the block was read (a block
// twice, for one start signal or NAK too many) is answered once the line rests, with NAK:
// whatever it sent last comes again and is answered alone, so that there is never more than
// one answer for one block on the line.
End accept_block(Download& d, const ReceivedBlock& block, Verdict v) {
  platform::pc().wait_ticks(0);  // what has come so far, all of it
  const bool streaming = serial::receive_ready();
  std::FILE* file = d.target.file();
  bool write = true;
  if (v == Verdict::kRepeat)
    write = d.accepted > 0 && std::fseek(file, -kBlockData, SEEK_CUR) == 0;
  if (write) {
    errno = 0;
    const size_t n = std::fwrite(block.data, 1, kBlockData, file);
    // Flushed at once, so that a full disk stops the sender now, not at the end.
    if (n != size_t(kBlockData) || std::fflush(file) != 0) {
      d.run.window().write(kTriesRow, write_failure(errno));
      return End::kAborted;
    }
  }
  if (v == Verdict::kAccept) ++d.accepted;
  d.last = block.number;
  d.tries = 0;
  show_progress(d);
  bool came = streaming;
  // A repeat is unexpected too: the rest of the line is heard before it is answered.
  if (streaming || v == Verdict::kRepeat) {
    bool more = false;
    const End e = let_line_rest(d, more);
    if (e != End::kDone) return e;
    came = came || more;
  }
  if (esc_typed()) return End::kEscaped;
  serial::send_char(came ? kNak : kAck);
  return End::kDone;
}

// The first EOT is answered NAK, and only the second ACK: a byte of noise or of a misread
// block must not end the transfer as complete. An EOT while more is still coming is noise.
// Returns kDone with `over` set once the end is heard twice.
End end_heard(Download& d, bool& over) {
  over = false;
  if (d.eot_asked) {
    serial::send_char(kAck);
    over = true;
    return End::kDone;
  }
  bool came = false;
  const End e = let_line_rest(d, came);
  if (e != End::kDone) return e;
  if (came) {
    report_error(d, Verdict::kBadStart, true);
    return End::kDone;
  }
  d.eot_asked = true;
  serial::send_char(kNak);
  return End::kDone;
}

// The block loop, from the first character the start phase read (SOH or EOT) to the end.
End receive_blocks(Download& d, int first) {
  serial::CommParams& p = serial::comm_params;
  int pending = first;
  uint8_t data[kBlockData];
  for (;;) {
    if (d.tries >= kMaxTries) return End::kAborted;
    // An empty file's end awaits no block.
    show_progress(d, d.accepted > 0 || (pending != kEot && !d.eot_asked));
    int c = pending;
    pending = kTimedOut;
    if (c == kTimedOut) c = await_block_start(d);
    if (c == kEscaped) return End::kEscaped;
    if (c == kTimedOut) {
      if (report_error(d, Verdict::kTimedOut, false)) return End::kAborted;
      continue;
    }
    if (c == kCan) {
      const Heard h = after_can();
      if (h == Heard::kCancel) return End::kCancelledThere;
      if (h == Heard::kEscaped) return End::kEscaped;
    }
    if (c == kEot) {
      bool over = false;
      const End e = end_heard(d, over);
      if (e != End::kDone || over) return e;
      continue;
    }
    if (c != kSoh) {
      bool came = false;
      const End e = let_line_rest(d, came);
      if (e != End::kDone) return e;
      if (report_error(d, Verdict::kBadStart, true)) return End::kAborted;
      continue;
    }
    d.eot_asked = false;

    p.timeout_seconds = 1;
    ReceivedBlock block;
    block.first = c;
    block.data = data;
    const int64_t began = platform::pc().now_us();
    const Read r = read_block_body(d.crc, block, data);
    if (r == Read::kEscaped) return End::kEscaped;
    if (r == Read::kWhole) {
      const int64_t per_byte = (platform::pc().now_us() - began) / (kMaxFrame - 1);
      d.quiet_us = std::clamp<int64_t>(10 * per_byte, 20'000, kSecondUs);
    }
    Verdict v = Verdict::kTimedOut;
    if (r == Read::kWhole) v = judge_block(block, d.crc, d.last);
    if (v == Verdict::kAccept || v == Verdict::kRepeat) {
      const End e = accept_block(d, block, v);
      if (e != End::kDone) return e;
      continue;
    }
    if (!verdict_row(v).ends_run) {
      bool came = false;
      const End e = let_line_rest(d, came);
      if (e != End::kDone) return e;
    }
    if (report_error(d, v, true)) return End::kAborted;
  }
}

}  // namespace

void xmodem_download(FileTarget& target) {
  serial::CommParams& p = serial::comm_params;
  EngineRun run(kDownloadTitle);
  Download d{run, target};
  if (run.refused()) d.tries = kMaxTries;
  p.timeout_seconds = 6;
  const Began began = start_phase(d);
  End end = began.end;
  if (end == End::kDone) {
    // A block's first try is its own, not the start signals'.
    d.tries = 0;
    end = receive_blocks(d, began.first);
  }
  // The file takes its name before the message says the transfer is complete; what a run
  // that ended otherwise received stays where the window says.
  if (end == End::kDone) {
    // The count of the blocks that came, in place of the one the end came for.
    char text[24];
    std::snprintf(text, sizeof text, "Block %lld   ", static_cast<long long>(d.accepted));
    if (d.accepted > 0) run.window().write(kBlockRow, text);
    if (!target.complete()) end = End::kAborted;
  }
  if (end != End::kDone) target.abandon();
  const std::string note = target.note();
  if (!note.empty()) run.window().show_note(note);
  finish(run, end, "Transfer Complete");
  p.timeout_seconds = 10;
}

}  // namespace transfer
