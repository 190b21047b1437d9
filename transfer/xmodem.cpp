#include "transfer/xmodem.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/machine.h"
#include "serial/serial_port.h"
#include "transfer/console_key.h"
#include "transfer/xmodem_block.h"
#include "ui/window.h"

namespace transfer {

using namespace xmodem;

namespace {

// The progress window, and its rows (window-relative; text from the first interior column).
constexpr int kLeft = 20, kTop = 10, kRight = 52, kBottom = 14;
constexpr int kBlockRow = 2, kMessageRow = 3, kTriesRow = 4;
constexpr int kTextColumn = 2;

constexpr const char* kUploadTitle = "XMODEM Upload (CHKSUM)";
constexpr const char* kUploadCrcTitle = " XMODEM Upload (CRC)  ";
constexpr const char* kDownloadTitle = "XMODEM Download (CHKSUM)";
constexpr const char* kDownloadCrcTitle = " XMODEM Download (CRC)  ";
// Written over each other, so each pair must be the same length.
static_assert(std::char_traits<char>::length(kUploadTitle) ==
              std::char_traits<char>::length(kUploadCrcTitle));
static_assert(std::char_traits<char>::length(kDownloadTitle) ==
              std::char_traits<char>::length(kDownloadCrcTitle));

// The download's error texts, by error number; all as long, so each covers the one before.
enum DownloadError { kTimedOutError = 0, kInvalidSoh = 1, kInvalidBlock = 2, kInvalidCheck = 3 };
constexpr const char* kErrorTexts[] = {
    "Timed Out         ",
    "Invalid SOH       ",
    "Invalid block #   ",
    "Invalid chksum/crc",
};
static_assert(std::size(kErrorTexts) == 4);
static_assert(std::char_traits<char>::length(kErrorTexts[0]) == 18 &&
              std::char_traits<char>::length(kErrorTexts[3]) == 18);

// What receive_unless_esc gives when Esc came first.
constexpr int kEscaped = -2;

// A start-phase read: as receive_byte, or kEscaped when Esc was typed first.
int receive_unless_esc() {
  const auto arrived = [] { return serial::receive_ready() != 0; };
  switch (wait_unless_esc(serial::comm_params.timeout_seconds, arrived)) {
    case Waited::kDone:
      return serial::receive_char() & 0xFF;
    case Waited::kEsc:
      return kEscaped;
    case Waited::kTimeUp:
      break;
  }
  return kTimedOut;
}

void write_row(int row, const char* text) { ui::put_text_at(kTextColumn, row, text); }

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

// One run of an engine: flow control off and the progress window up from the start, both
// given back by finish() (or by the unwinding when the program is ended meanwhile).
class Run {
 public:
  explicit Run(const char* checksum_title) {
    serial::CommParams& p = serial::comm_params;
    kept_xon_xoff_ = p.xon_xoff;
    p.xon_xoff = 0;  // the blocks are binary: 11h and 13h are data both ways
    ui::open_window(kLeft, kTop, kRight, kBottom, 15, 1, 1);
    ui::put_window_title(checksum_title);
    if (p.word_length != 8) {
      write_row(kTriesRow, "Must be 8 Data Bits");
      tries = kMaxTries;  // the run ends at once, aborted
    }
  }
  ~Run() {
    if (open_) close();
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The final message, the bell, three seconds to read it, and the screen as it was.
  void finish(const char* message) {
    write_row(kMessageRow, message);
    platform::console().put_char(7);
    platform::pc().pause_seconds(3);
    close();
  }

  int tries = 0;

 private:
  void close() {
    open_ = false;
    ui::close_window();
    serial::comm_params.xon_xoff = kept_xon_xoff_;
  }

  int kept_xon_xoff_ = 1;
  bool open_ = true;
};

void send_bytes(const uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i) serial::send_char(bytes[i]);
}

// --- Upload ------------------------------------------------------------------------------

// Quiet wanted on the line before a block (or the end) goes out after the receiver asked for
// it, looked at in steps, and the longest such wait; and the pause after an ACK.
constexpr int64_t kQuietUs = 20'000;
constexpr int64_t kSettleStepUs = 5'000;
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
void settle_line() {
  int64_t quiet = 0;
  for (int64_t waited = 0; quiet < kQuietUs && waited < kMostSettleUs; waited += kSettleStepUs) {
    platform::pc().pause_us(kSettleStepUs);
    quiet += kSettleStepUs;
    while (serial::receive_ready()) {
      serial::receive_char();
      quiet = 0;
    }
  }
}

// The receiver's start signal: looked for in up to 12 waits of 6 seconds, of which the 12th
// is not examined; other characters are ignored. Each wait counts a try. Returns the last
// character read, or kEscaped.
int await_start_signal(Run& run) {
  int c = kTimedOut;
  for (;;) {
    if (run.tries++ >= kMaxTries) break;
    if (c == kNak || c == kCrcStart) break;
    c = receive_unless_esc();
    if (c == kEscaped) break;
  }
  return c;
}

}  // namespace

void xmodem_upload(std::FILE* file) {
  serial::CommParams& p = serial::comm_params;
  Run run(kUploadTitle);
  p.timeout_seconds = 6;
  const int start = await_start_signal(run);
  if (start == kEscaped) {
    serial::send_char(kCan);
    run.tries = kMaxTries;  // aborted
  }
  const bool crc = start == kCrcStart;
  if (crc) ui::put_window_title(kUploadCrcTitle);
  if (start == kCrcStart || start == kNak) settle_line();
  p.timeout_seconds = 10;

  uint8_t number = 1;
  uint8_t data[kBlockData];
  uint8_t frame[kMaxFrame];
  int frame_length = 0;
  bool end_of_file = false;
  bool framed = false;  // a block is framed and not yet acknowledged: send it (again)
  bool sent = false;
  bool pause_after_ack = false;
  while (run.tries < kMaxTries) {
    if (!framed) {
      std::memset(data, kFill, sizeof data);
      const size_t n = std::fread(data, 1, kBlockData, file);
      if (std::ferror(file)) {
        // Not the end of the file: the receiver must not take what it has for all of it.
        write_row(kTriesRow, "Cannot read the file");
        serial::send_char(kCan);
        break;
      }
      if (n < size_t(kBlockData)) end_of_file = true;
      if (n == 0) {
        sent = true;
        break;
      }
      frame_length = frame_block(number, data, crc, frame);
      framed = true;
    }
    char text[24];
    std::snprintf(text, sizeof text, "Block %d  ", number);
    write_row(kBlockRow, text);
    if (esc_typed()) {
      serial::send_char(kCan);
      break;
    }
    send_bytes(frame, frame_length);
    const int64_t sent_at = platform::pc().now_us();
    const int r = receive_byte();
    if (r == kAck) {
      ++number;
      run.tries = 0;
      write_row(kTriesRow, "        ");
      framed = false;
      // A receiver may empty its input right after its ACK too (lrzsz's rx does). Once the
      // line has shown it has no byte time, every block waits a moment (a block that comes
      // back late, after a receiver lost the one before, says nothing about the line).
      if (!pause_after_ack)
        pause_after_ack = unpaced_line(platform::pc().now_us() - sent_at, frame_length);
      if (pause_after_ack) platform::pc().pause_us(kAfterAckUs);
      if (end_of_file) {
        sent = true;
        break;
      }
    } else if (r == kCan || r == kTimedOut) {
      break;
    } else {
      // NAK; and any other answer (line noise on the ACK or NAK) counts as one: moving on
      // would send the next part of the file under the old block number.
      ++run.tries;
      std::snprintf(text, sizeof text, "%2d tries", run.tries);
      write_row(kTriesRow, text);
      settle_line();
    }
  }

  // The end goes out until the receiver answers it: one lost to noise would leave the
  // receiver waiting (and its file unfinished) while this side reported success. A NAK, or
  // noise, asks for it again and counts a try; a CAN refuses it. Silence is taken for an
  // answer, as it always was: a receiver may leave as soon as it has answered (lrzsz's rx
  // empties the line as it goes, its ACK with it).
  bool acknowledged = false;
  while (sent && run.tries < kMaxTries) {
    serial::send_char(kEot);
    const int r = receive_byte();
    if (r == kAck || r == kTimedOut) {
      acknowledged = true;
      break;
    }
    if (r == kCan) break;
    ++run.tries;
    char text[24];
    std::snprintf(text, sizeof text, "%2d tries", run.tries);
    write_row(kTriesRow, text);
    settle_line();
  }
  run.finish(acknowledged ? "Transfer Completed" : "Transfer Aborted");
}

// --- Download ----------------------------------------------------------------------------

namespace {

// One error: a try counted, its text shown while the per-character time-out is 1 second
// (errors in a block's body and the time-out after it), then the answer sent.
void report_error(Run& run, DownloadError error, uint8_t answer) {
  ++run.tries;
  if (serial::comm_params.timeout_seconds == 1) {
    char text[40];
    std::snprintf(text, sizeof text, "%s (%d tries)", kErrorTexts[error], run.tries);
    write_row(kTriesRow, text);
  }
  serial::send_char(answer);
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

}  // namespace

void xmodem_download(std::FILE* file) {
  serial::CommParams& p = serial::comm_params;
  Run run(kDownloadTitle);
  p.timeout_seconds = 6;

  // Start phase: C twice, then NAK up to ten times, until a block begins. A sender with an
  // empty file answers with EOT at once: that is the whole file, not noise to wait out.
  int c = kTimedOut;
  bool crc = true;
  // Esc ends it, with CAN: no block has come yet to look for Esc after.
  while (c != kSoh && c != kEot && run.tries < kMaxTries) {
    crc = run.tries < 2;
    ++run.tries;
    serial::send_char(crc ? kCrcStart : kNak);
    c = receive_unless_esc();
    if (c != kTimedOut && c != kSoh && c != kEot && c != kEscaped &&
        wait_unless_esc(6, [] { return false; }) == Waited::kEsc)
      c = kEscaped;
    if (c == kEscaped) {
      serial::send_char(kCan);
      run.tries = kMaxTries;  // aborted
    }
  }
  if ((c == kSoh || c == kEot) && crc) ui::put_window_title(kDownloadCrcTitle);

  uint8_t last = 0;         // the number of the last accepted block
  bool accepted_any = false;
  bool first = true;        // the first block's SOH came in the start phase
  bool expired = false;     // the previous wait ran out
  bool complete = false;
  if (c == kEot) {
    serial::send_char(kAck);
    complete = true;
  }
  uint8_t data[kBlockData];
  while (!complete && run.tries < kMaxTries) {
    if (expired) {
      // The wait ran out with no block under way: Esc is taken now, not after a block that a
      // silent sender may never send. (While blocks come, it is looked for after each one.)
      if (esc_typed()) {
        serial::send_char(kCan);
        break;
      }
      report_error(run, kTimedOutError, kNak);
      expired = false;
    }
    char text[24];
    std::snprintf(text, sizeof text, "Block %d   ", last + 1);
    write_row(kBlockRow, text);
    if (!first) {
      p.timeout_seconds = 10;
      c = receive_byte();
      if (c == kTimedOut) {
        expired = true;
        continue;
      }
      if (c == kCan) break;
      if (c == kEot) {
        serial::send_char(kAck);
        complete = true;
        break;
      }
    }
    first = false;

    p.timeout_seconds = 1;
    ReceivedBlock block;
    block.first = c;
    block.data = data;
    if (!read_block_body(crc, block, data)) {
      expired = true;
      continue;
    }
    const Verdict verdict = judge_block(block, crc, last);
    if (verdict == Verdict::kBadStart) {
      report_error(run, kInvalidSoh, kNak);
      continue;
    }
    if (verdict == Verdict::kBadNumber) {
      report_error(run, kInvalidBlock, kNak);
      continue;
    }
    if (verdict == Verdict::kOutOfOrder) {
      report_error(run, kInvalidBlock, kCan);
      break;
    }
    if (verdict == Verdict::kBadCheck) {
      report_error(run, kInvalidCheck, kNak);
      continue;
    }

    // Accepted. A repeat goes over the copy already written; a "repeat" of the block before
    // the first (number 0 with nothing accepted yet) has nothing to go over and is not
    // written, nor is a repeat in a file that cannot step back.
    bool write = true;
    if (verdict == Verdict::kRepeat)
      write = accepted_any && std::fseek(file, -kBlockData, SEEK_CUR) == 0;
    if (write) {
      errno = 0;
      const size_t n = std::fwrite(data, 1, kBlockData, file);
      // Flushed at once, so that a full disk stops the sender now, not at the end.
      if (n != size_t(kBlockData) || std::fflush(file) != 0) {
        write_row(kTriesRow, write_failure(errno));
        serial::send_char(kCan);
        break;
      }
    }
    last = block.number;
    accepted_any = true;
    run.tries = 0;
    if (esc_typed()) {
      serial::send_char(kCan);
      break;
    }
    serial::send_char(kAck);
  }

  run.finish(complete ? "Transfer Complete" : "Transfer Aborted");
  p.timeout_seconds = 10;
}

}  // namespace transfer
