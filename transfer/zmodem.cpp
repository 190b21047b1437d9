#include "transfer/zmodem.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/machine.h"
#include "transfer/crc.h"
#include "transfer/cancel.h"
#include "transfer/engine_line.h"
#include "transfer/outgoing_file.h"
#include "transfer/zmodem_frame.h"

namespace transfer {

using namespace zmodem;

namespace {

constexpr int kHeaderSeconds = 10;  // a header awaited
constexpr int kMaxTimeouts = 10;    // silent waits in a row before the run is given up
// Damaged or unwanted frames in a row, with no good data between them, before giving up.
constexpr int kMaxErrors = 100;
// Bytes that may pass without a header or subpacket before the keyboard, the clock and the
// carrier are looked at again (they are looked at whenever the line is idle as well).
constexpr int kCheckEvery = 4096;
constexpr int kFinishSeconds = 2;  // the sender's "OO" awaited after our ZFIN
constexpr int kMaxAttention = 32;

// What the line gave next: the decoder's events, or the line's own.
enum class Next { kHeader, kBadHeader, kData, kBadData, kCancel, kTimeout, kEsc, kCarrier };

Next from_decoder(Decoder::Event e) {
  switch (e) {
    case Decoder::Event::kHeader: return Next::kHeader;
    case Decoder::Event::kBadHeader: return Next::kBadHeader;
    case Decoder::Event::kData: return Next::kData;
    case Decoder::Event::kBadData: return Next::kBadData;
    case Decoder::Event::kCancel: return Next::kCancel;
    case Decoder::Event::kNone: break;
  }
  return Next::kTimeout;
}

int64_t now_us() { return platform::pc().now_us(); }

// What has been taken from the driver's ring and not yet decoded: the ring is emptied in
// runs, not a byte at a time.
struct Incoming {
  uint8_t bytes[4096];
  size_t at = 0, end = 0;
  uint64_t taken = 0;  // bytes taken from the line in all
  bool waiting() const { return at < end || serial::receive_ready(); }
  // One byte: what was taken already first, else the line's within `seconds`.
  int next(int seconds) { return at < end ? bytes[at++] : read_line_byte(seconds); }
};

// Feeds the decoder until it has something whole, for up to `wait_us` while hunting for a
// header (a subpacket under way ends by itself, whole or overlong) and until the line has
// given `taken_limit` bytes in all, and no longer than `quiet_us` of silence, in a subpacket
// too: a sender that falls silent waits for an answer to what did not arrive whole (a header,
// or a subpacket's end, eaten by noise). Noise that never makes a header is no reason to wait
// longer than silence.
Next next_event_quiet(Decoder& d, Incoming& in, int64_t wait_us, int64_t quiet_us,
                      uint64_t taken_limit = ~uint64_t(0)) {
  const int64_t deadline = now_us() + wait_us;
  size_t since_check = 0;
  for (;;) {
    if (in.at == in.end) {
      in.at = 0;
      in.end = serial::receive_ready() ? size_t(serial::receive_waiting(in.bytes, sizeof in.bytes)) : 0;
      in.taken += in.end;
    }
    if (in.at < in.end) {
      size_t used = 0;
      const Decoder::Event e = d.push(in.bytes + in.at, in.end - in.at, used);
      in.at += used;
      if (e != Decoder::Event::kNone) return from_decoder(e);
      if (!d.in_data() && in.taken >= taken_limit) return Next::kTimeout;
      if ((since_check += used) < kCheckEvery) continue;
      since_check = 0;
      if (esc_typed()) return Next::kEsc;
      if (!line_up()) return Next::kCarrier;
      if (!d.in_data() && now_us() >= deadline) return Next::kTimeout;
      continue;
    }
    if (!d.in_data() && in.taken >= taken_limit) return Next::kTimeout;
    const int c = await_byte_until(std::min(deadline, now_us() + quiet_us));
    if (c == kTimedOut) return line_up() ? Next::kTimeout : Next::kCarrier;
    if (c == kEscaped) return Next::kEsc;
    ++in.taken;
    const Decoder::Event e = d.push(uint8_t(c));
    if (e != Decoder::Event::kNone) return from_decoder(e);
  }
}
Next next_event_us(Decoder& d, Incoming& in, int64_t wait_us) {
  return next_event_quiet(d, in, wait_us, wait_us);
}
Next next_event(Decoder& d, Incoming& in, int seconds) {
  return next_event_us(d, in, int64_t(seconds) * 1'000'000);
}

// Why a run ends, as the window says it.
const char* line_reason(Next n) {
  switch (n) {
    case Next::kEsc: return "Cancelled";
    case Next::kCarrier: return "Carrier lost";
    case Next::kCancel: return "Cancelled by the other side";
    case Next::kTimeout: return "No answer";
    default: return "Too many errors";
  }
}

// How long the far end takes to answer: a smoothed round trip from the answers timed, so that
// a wait for an answer that was lost is a few round trips, not a line's worst case.
class RoundTrip {
 public:
  void sample(int64_t us) { smoothed_ = smoothed_ < 0 ? us : (7 * smoothed_ + us) / 8; }
  // `most` before any answer was timed, else a few round trips (never more than `most`).
  int64_t wait(int64_t most, int64_t least = kLeastWaitUs) const {
    return smoothed_ < 0 ? most : std::clamp<int64_t>(4 * smoothed_ + least, least, most);
  }
  int64_t smoothed() const { return smoothed_; }  // -1 before any answer was timed

  static constexpr int64_t kLeastWaitUs = 20'000;

 private:
  int64_t smoothed_ = -1;
};

void send_hex(const Header& h) {
  uint8_t b[kMaxHeaderBytes];
  send_line_bytes(b, build_hex_header(h, b));
}

// --- Receiving ---------------------------------------------------------------------------

// What the receiver offers: full duplex, receiving while it writes, CRC-32; no buffer limit,
// so the sender streams. The driver's ring and the line's own flow control hold it back.
constexpr uint8_t kReceiverFlags = kCanFdx | kCanOvio | kCanFc32;
// Before the sender is heard: how often the line is looked at, and how many ZRINITs go at once
// when something came that made no header.
constexpr int64_t kStartQuietUs = 1'000'000;
constexpr int kEarlyZrinits = 3;
constexpr int64_t kCleanQuietUs = 1'000'000;

// How soon a sender that has fallen silent is asked again: a few of its measured answer times
// and a few bytes' time at the line's speed, doubled with every ask in a row that goes
// unanswered, so that a sender slower than measured is not asked again and again.
class AnswerWait {
 public:
  void sample(int64_t us) { smoothed_ = smoothed_ < 0 ? us : (7 * smoothed_ + us) / 8; }
  void unanswered() { doubled_ = std::min(doubled_ + 1, 16); }
  void answered() { doubled_ = 0; }
  // `most` before any answer was timed; never more than `most`.
  int64_t wait(int64_t most) const {
    if (smoothed_ < 0) return most;
    const int baud = std::max(serial::comm_params.baud, 50);
    const int64_t least = kLeastUs + kLeastBytes * 10 * 1'000'000 / baud;
    return std::min((4 * smoothed_ + least) << doubled_, most);
  }

 private:
  static constexpr int64_t kLeastUs = 5'000;
  static constexpr int64_t kLeastBytes = 16;
  int64_t smoothed_ = -1;
  int doubled_ = 0;
};

// How many bytes may come after a ZRPOS before it is taken for lost: what the sender's stream
// had on its way when one was answered (what the line's buffers held before it heard us),
// twice over, doubled while the answers run over (until one is counted again). In bytes, not
// time: behind a slow line's full buffers the answer takes as long as they do to empty.
class ResyncBytes {
 public:
  void sample(uint64_t bytes) {
    held_ = std::max(bytes, held_ - held_ / 16);
    doubled_ = 0;
  }
  void ran_over() { doubled_ = std::min(doubled_ + 1, 16); }
  uint64_t most() const { return (2 * held_ + kLeastBytes) << doubled_; }

 private:
  static constexpr uint64_t kLeastBytes = 8192;  // a modem's buffers
  uint64_t held_ = 0;
  int doubled_ = 0;
};

class Receiver {
 public:
  explicit Receiver(BatchIo& io) : io_(io) {}
  void run();

 private:
  // What the next data subpacket is for.
  enum class Awaiting { kNothing, kSinit, kFileInfo, kData, kIgnored };

  // `ask`: the sender answers it at once, and its silence after it says it was lost.
  void send(const Header& h, bool ask = true) {
    last_sent_ = h;
    send_hex(h);
    if (ask) {
      // One ask at a time is timed: after a second, which of them was answered is unknown.
      timed_us_ = asked_ ? -1 : now_us();
      asked_ = true;
    }
  }
  // What the sender sent after an ask; `timed`: it is the ask's answer, not what was on its
  // way before. An answer slower than the line's worst case is a sender that was not there
  // yet (our first ZRINIT goes before it starts, as often as not).
  void answered(bool timed) {
    const int64_t took = now_us() - timed_us_;
    if (timed && timed_us_ >= 0 && took <= line_wait()) answer_.sample(took);
    asked_ = false;
    timed_us_ = -1;
    answer_.answered();
  }
  void send_zrinit() { send(flags_header(kZrinit, kReceiverFlags)); }
  // Asks for the data again from where it is whole, after the sender's attention string.
  void send_zrpos() {
    if (!attention_.empty())
      send_line_bytes(reinterpret_cast<const uint8_t*>(attention_.data()), int(attention_.size()));
    send(position_header(kZrpos, uint32_t(have_)));
    // A second before the first is answered: which of them is, is unknown.
    resync_counted_ = resync_from_us_ < 0;
    resync_from_us_ = now_us();
    resync_taken_ = in_.taken;
  }
  uint64_t resync_limit() const {
    return resync_from_us_ < 0 ? ~uint64_t(0) : resync_taken_ + resync_bytes_.most();
  }
  // How long a silence after the sender has spoken lasts before we ask again: a few answer
  // times; before one was timed, about 8 KiB at the line's speed, a second at least.
  int64_t answer_wait() const { return answer_.wait(line_wait()); }
  // How long the sender may be silent before it is asked again. A few of its answer times
  // once the line has damaged something (a sender that waits for an answer to what did not
  // arrive whole is silent); until then a second at least, as a clean line's pauses (a busy
  // relay, a network's hiccup) are no lost answers, and asking again costs a resend.
  int64_t quiet_wait() const {
    if (!heard_) return kStartQuietUs;
    return damage_seen_ ? answer_wait() : std::max(answer_wait(), kCleanQuietUs);
  }
  static int64_t line_wait() {
    const int baud = std::max(serial::comm_params.baud, 50);
    return int64_t(std::clamp(8192 * 10 / baud + 1, 1, kHeaderSeconds)) * 1'000'000;
  }
  bool on_header(const Header& h);
  bool on_data();
  void offered(const FileInfo& info);
  bool fail(const std::string& why, bool cancel);
  void close_incomplete();
  void finish_session();

  BatchIo& io_;
  Decoder decoder_;
  Incoming in_;
  Header last_sent_;
  Awaiting awaiting_ = Awaiting::kNothing;
  bool mode_shown_ = false;
  bool in_file_ = false;     // a file accepted and not yet ended
  bool resume_asked_ = false;
  std::string sender_name_;  // the current file's name as the sender gave it
  uint64_t have_ = 0;        // bytes of the current file held, from its start
  uint64_t frame_at_ = 0;    // the sender's offset of the frame's next subpacket (<= have_)
  int files_ = 0;
  int errors_ = 0;
  std::string attention_;
  int64_t resync_from_us_ = -1;  // our ZRPOS went out then, no ZDATA from its offset yet
  uint64_t resync_taken_ = 0;    // the line's byte count then
  bool resync_counted_ = false;  // one ZRPOS only is outstanding
  ResyncBytes resync_bytes_;
  bool heard_ = false;           // the sender has spoken: it answers at once from now on
  bool damage_seen_ = false;     // the line has damaged a header or a subpacket
  int64_t heard_us_ = 0;         // its last header or subpacket that was whole
  bool asked_ = false;           // we said something it answers, and it has not yet
  int64_t timed_us_ = -1;        // when that went, while one ask is outstanding
  AnswerWait answer_;
  bool done_ = false;
  bool success_ = false;
  std::string why_;
};

bool Receiver::fail(const std::string& why, bool cancel) {
  if (cancel) send_cancel();
  close_incomplete();
  why_ = why;
  done_ = true;
  return false;
}

void Receiver::close_incomplete() {
  if (!in_file_) return;
  in_file_ = false;
  resync_from_us_ = -1;
  std::string ignored;
  io_.close(false, ignored);
}

void Receiver::run() {
  constexpr int64_t kHeaderUs = int64_t(kHeaderSeconds) * 1'000'000;
  send_zrinit();
  heard_us_ = now_us();
  int64_t zrinit_us = heard_us_;  // before the sender is heard: our last ZRINIT
  const uint64_t taken_at_start = in_.taken;
  int early = 0;
  while (!done_) {
    // After a ZRPOS, the sender's stream going on past what was on its way says that it did
    // not hear it, and every byte meanwhile is lost work. Before the sender is heard, a look
    // every second at whether something came (its start, damaged).
    const uint64_t limit = resync_limit();
    const Next n = next_event_quiet(decoder_, in_, kHeaderUs, quiet_wait(), limit);
    // The sender's (a ZRINIT is a receiver's: ours, echoed by a shell with no sender yet).
    if (n == Next::kData || (n == Next::kHeader && decoder_.header().type != kZrinit)) {
      heard_ = true;
      heard_us_ = now_us();
      // While a ZRPOS is outstanding only data from its offset answers it (on_header).
      if (asked_ && resync_from_us_ < 0) answered(true);
    }
    // Before the sender is heard, something came that was no header (its ZRQINIT, or its
    // answer to ours, damaged): it waits for our ZRINIT, which goes again at once and after
    // each second of quiet, a few times (an echo of ours would make more of the same).
    if (!heard_ && (n == Next::kBadHeader || n == Next::kTimeout)) {
      const bool something = n == Next::kBadHeader || in_.taken != taken_at_start;
      if (something && early < kEarlyZrinits) {
        ++early;
      } else if (now_us() - zrinit_us < kHeaderUs) {
        continue;
      } else if (now_us() - heard_us_ > int64_t(kMaxTimeouts) * kHeaderUs) {
        fail("No answer", true);
        break;
      }
      send_zrinit();
      zrinit_us = now_us();
      continue;
    }
    switch (n) {
      case Next::kHeader:
        on_header(decoder_.header());
        break;
      case Next::kData:
        on_data();
        break;
      case Next::kBadHeader:
      case Next::kBadData:
        damage_seen_ = true;
        io_.note(n == Next::kBadData ? "Damaged data at " + std::to_string(have_)
                                     : std::string("Damaged header"));
        if (++errors_ > kMaxErrors) {
          fail("Too many errors", true);
          break;
        }
        if (awaiting_ == Awaiting::kFileInfo)
          send(position_header(kZnak, 0));
        else if (in_file_)
          send_zrpos();
        awaiting_ = Awaiting::kNothing;
        break;
      case Next::kTimeout: {
        if (now_us() - heard_us_ > int64_t(kMaxTimeouts) * kHeaderUs) {
          fail("No answer", true);
          break;
        }
        // The sender streams on past our ZRPOS, or waits for an answer to something that did
        // not arrive whole (a header, or a subpacket's end: it is silent in the middle of
        // one), or our answer was lost.
        if (in_.taken >= limit)
          resync_bytes_.ran_over();
        else
          answer_.unanswered();
        const bool file_info = awaiting_ == Awaiting::kFileInfo;
        awaiting_ = Awaiting::kNothing;
        decoder_.hunt();
        if (in_file_)
          send_zrpos();
        else if (file_info)
          send(position_header(kZnak, 0));
        else
          send(last_sent_);
        break;
      }
      case Next::kEsc:
      case Next::kCarrier:
        fail(line_reason(n), n == Next::kEsc);
        break;
      case Next::kCancel:
        fail(line_reason(n), false);
        break;
    }
    if (!done_ && esc_typed()) fail("Cancelled", true);
  }
  io_.finish(success_, why_);
}

bool Receiver::on_header(const Header& h) {
  awaiting_ = Awaiting::kNothing;
  switch (h.type) {
    case kZrqinit:
      // The sender (re)starts: a file it was sending is not coming back.
      close_incomplete();
      send_zrinit();
      return true;
    case kZsinit:
      awaiting_ = Awaiting::kSinit;
      return true;
    case kZfile:
      if (!mode_shown_) io_.mode(decoder_.header_form() == kZbin32 ? "CRC-32" : "CRC-16");
      mode_shown_ = true;
      resume_asked_ = h.zf0() == kZcresum;
      awaiting_ = Awaiting::kFileInfo;
      return true;
    case kZdata:
      if (!in_file_) {
        decoder_.hunt();
        send_zrinit();
        return true;
      }
      if (h.position() > have_) {
        // A sender that jumped ahead: not written; ask again for where the file is whole.
        decoder_.hunt();
        if (++errors_ > kMaxErrors) return fail("Too many errors", true);
        send_zrpos();
        return true;
      }
      // From before what we hold (it went back for a ZRPOS of ours that is stale by now, or
      // by itself): what we hold is passed over and the rest taken, with no time lost asking
      // again. Going back again and again with nothing new is still no transfer.
      if (h.position() < have_ && ++errors_ > kMaxErrors) return fail("Too many errors", true);
      frame_at_ = h.position();
      awaiting_ = Awaiting::kData;
      if (resync_from_us_ >= 0) {
        answered(h.position() == have_);
        if (h.position() == have_ && resync_counted_) resync_bytes_.sample(in_.taken - resync_taken_);
      }
      resync_from_us_ = -1;
      return true;
    case kZeof:
      if (!in_file_) {
        send_zrinit();  // our ZRINIT after this file was lost: say it again
        return true;
      }
      // An end at another offset went out before the sender saw our ZRPOS, and its resend
      // follows; were the ZRPOS lost, the sender falls silent, waiting for our answer.
      if (h.position() != have_) return true;
      {
        in_file_ = false;
        resync_from_us_ = -1;
        std::string why;
        if (!io_.close(true, why)) return fail(why, true);
      }
      send_zrinit();
      return true;
    case kZfin:
      close_incomplete();
      finish_session();
      return true;
    case kZnak:
      send(last_sent_);
      return true;
    case kZfreecnt:
      send(position_header(kZack, 0xFFFFFFFFu));  // no limit we know of
      return true;
    case kZchallenge:
      send(position_header(kZack, h.position()));
      return true;
    case kZcommand:
    case kZstderr:
      awaiting_ = Awaiting::kIgnored;
      if (h.type == kZcommand) {
        // Commands from the far end are never run here.
        io_.note("Command refused");
        send(position_header(kZcompl, 1));
      }
      return true;
    case kZabort:
    case kZferr:
    case kZcan:
      return fail("Cancelled by the other side", false);
    default:
      return true;  // nothing a receiver answers (ZRINIT from another receiver, ZACK, ...)
  }
}

bool Receiver::on_data() {
  const Awaiting what = awaiting_;
  const uint8_t end = decoder_.frame_end();
  if (end == kZcrce || end == kZcrcw) awaiting_ = Awaiting::kNothing;
  switch (what) {
    case Awaiting::kSinit:
      attention_.assign(reinterpret_cast<const char*>(decoder_.data()),
                        std::min(decoder_.length(), kMaxAttention));
      attention_.resize(std::strlen(attention_.c_str()));
      // Its break (DDh) and pause (DEh) codes are not for this line.
      std::erase_if(attention_, [](char c) { return uint8_t(c) == 0xDD || uint8_t(c) == 0xDE; });
      send(position_header(kZack, 1));
      return true;
    case Awaiting::kFileInfo:
      offered(parse_file_info(decoder_.data(), size_t(decoder_.length())));
      return true;
    case Awaiting::kData: {
      const uint64_t n = uint64_t(decoder_.length());
      if (frame_at_ + n > 0xFFFFFFFFu) return fail("File too large for ZMODEM", true);
      const uint64_t held = std::min(have_ - frame_at_, n);  // we have these already
      std::string why;
      if (n > held && !io_.write(decoder_.data() + held, size_t(n - held), why))
        return fail(why, true);
      frame_at_ += n;
      have_ += n - held;
      if (n > held) errors_ = 0;
      io_.bytes(have_);
      // Its own count, which is ours unless it went back: a ZACK past what it sent would not
      // be its answer. After ZCRCW it waits for this (it streams on after ZCRCQ).
      if (end == kZcrcq || end == kZcrcw)
        send(position_header(kZack, uint32_t(frame_at_)), end == kZcrcw);
      return true;
    }
    case Awaiting::kNothing:
    case Awaiting::kIgnored:
      return true;
  }
  return true;
}

void Receiver::offered(const FileInfo& info) {
  if (in_file_) {
    // Our ZRPOS for this file was lost and the sender offers it again: it is the one open.
    if (info.name == sender_name_) {
      send_zrpos();
      return;
    }
    close_incomplete();
  }
  uint64_t offset = 0;
  std::string why;
  const BatchIo::Accept a = io_.accept(info, resume_asked_, offset, why);
  if (a == BatchIo::Accept::kSkip) {
    io_.note(why);
    send(position_header(kZskip, 0));
    return;
  }
  in_file_ = true;
  sender_name_ = info.name;
  have_ = a == BatchIo::Accept::kResume ? offset : 0;
  io_.file(++files_, info.name, info);
  io_.bytes(have_);
  send_zrpos();
}

// The sender's ZFIN answered with ours; then its "OO", which is not for the terminal. A
// sender that did not hear our ZFIN says its own again.
void Receiver::finish_session() {
  send(position_header(kZfin, 0));
  int os = 0;
  for (;;) {
    const int c = in_.next(kFinishSeconds);
    if (c < 0) break;
    if (c == 'O') {
      if (++os == 2) break;
      continue;
    }
    if (decoder_.push(uint8_t(c)) == Decoder::Event::kHeader && decoder_.header().type == kZfin)
      send(position_header(kZfin, 0));
  }
  done_ = true;
  success_ = true;
}

// --- Sending -----------------------------------------------------------------------------

// Subpacket lengths: the usual 1024 on a clean line, down to 32 after damage, doubling back
// after a run of subpackets that drew no complaint.
constexpr int kLongestSubpacket = 1024;
constexpr int kShortestSubpacket = 32;
constexpr int kGoodRunToGrow = 32;
// The most sent ahead of the receiver's last ZACK. Even on a clean line it is bounded: what
// the line's buffers hold when the first complaint comes is all thrown away, and lrzsz's rz
// counts every hundred-odd KiB it throws away against the transfer; a ZACK is asked for every
// 64 KiB (each costs the receiver a write, which at a pty's speed shows). After damage the
// window is a few subpackets, shrinking with them, and every subpacket asks.
constexpr uint64_t kCleanWindow = 262144;
constexpr uint64_t kCleanAckEvery = 65536;
constexpr uint64_t kWindowAfterDamage = 4096;
constexpr uint64_t kSubpacketsInWindow = 8;
// A ZACK not come by then at a full window is asked for again with an empty ZCRCQ, which
// costs a receiver nothing; only when that too goes unanswered does the window go again.
constexpr int64_t kLeastPokeUs = 3'000;
// The receiver's ZRINIT after our ZEOF follows its closing of the file, which a disk may
// make slow: ZEOF is said again after a second at least.
constexpr int64_t kLeastEofWaitUs = 1'000'000;
// How much shorter than asked a subpacket may be made to end at an offset whose header is sound.
constexpr size_t kMostShortening = 16;
// A ZFILE not answered this soon after a receiver's second ZRINIT is offered again.
constexpr int64_t kRepeatedZrinitUs = 250'000;
// A receiver silent this long while data or an end waits for its answer is given up.
constexpr int64_t kMostSilentUs = 60'000'000;
constexpr int64_t kStaleUs = 500'000;
constexpr int64_t kEchoUs = 500'000;  // the longest a ZRPOS may echo one obeyed

class Sender {
 public:
  explicit Sender(BatchIo& io) : io_(io) {}
  void run(const std::vector<std::string>& paths);

 private:
  enum class Result { kSent, kSkipped, kFailed };

  bool start();
  Result send_file(OutgoingFile& f, int number);
  Result offer(OutgoingFile& f, uint64_t& offset);
  Result stream(OutgoingFile& f, uint64_t offset);
  bool end_session();
  bool fail(const std::string& why, bool cancel) {
    if (cancel) send_cancel();
    if (why_.empty()) why_ = why;
    return false;
  }
  Result failed(const std::string& why, bool cancel) {
    fail(why, cancel);
    return Result::kFailed;
  }
  void send_binary(const Header& h) {
    uint8_t b[kMaxHeaderBytes];
    send_line_bytes(b, build_binary_header(h, crc32_, escaper_, b));
  }
  // Where a subpacket ends the receiver may ask for the data again, and the ZDATA header for
  // that offset then goes out, on a bad line many times. A header that one flipped bit turns
  // into a subpacket's end (with the data byte after it) makes lrzsz's rz give the file up:
  // such an offset is no place to end a subpacket.
  bool fragile_offset(uint64_t offset, int next_byte) const {
    Escaper e = escaper_;
    uint8_t b[kMaxHeaderBytes + 2];
    int n = build_binary_header(position_header(kZdata, uint32_t(offset)), crc32_, e, b);
    if (next_byte >= 0) n = int(e.put(uint8_t(next_byte), b + n) - b);
    return one_flip_ends_a_subpacket(b, n);
  }
  // The length of a subpacket of the `n` bytes read at `pos`, ended a few bytes early where
  // its end would be a fragile offset (the file is left at the end chosen).
  size_t sound_length(std::FILE* file, uint64_t pos, const uint8_t* data, size_t n) const {
    int after = std::fgetc(file);
    if (after != EOF) std::ungetc(after, file);
    for (size_t len = n; len > 0 && n - len < kMostShortening; --len) {
      if (fragile_offset(pos + len, len < n ? data[len] : after)) continue;
      if (len < n && std::fseek(file, long(pos + len), SEEK_SET) != 0) return n;
      return len;
    }
    return n;
  }
  Sent send_subpacket(const uint8_t* data, int n, uint8_t end) {
    const int len = build_subpacket(data, n, end, crc32_, escaper_, out_.get());
    return send_line_bytes(out_.get(), len);
  }
  // A header from the receiver that ends every wait: its cancel and its aborts.
  bool fatal(Next n, const Header& h) {
    if (n == Next::kHeader && (h.type == kZabort || h.type == kZferr || h.type == kZcan ||
                               h.type == kZfin))
      return fail("Cancelled by the other side", false), true;
    if (n == Next::kCancel || n == Next::kEsc || n == Next::kCarrier)
      return fail(line_reason(n), n == Next::kEsc), true;
    return false;
  }

  // A ZACK awaited at a full window before the window goes again from what was acknowledged
  // (the receiver then says where it is): a few round trips, as one lost ZACK would otherwise
  // stall the line; before any was timed, the window's time at the line's speed and more.
  int64_t ack_wait(uint64_t window, int64_t least) const {
    const int baud = std::max(serial::comm_params.baud, 50);
    return round_trip_.wait(int64_t(window) * 10 * 1'000'000 / baud + 100'000, least);
  }
  // The window once the line has damaged something: what it carries in two round trips, one
  // subpacket at least, a few at most. On a line with short round trips that is a subpacket
  // at a time, so that a receiver hunting for our resend after damage passes over nothing
  // else: lrzsz's rz, hunting, takes a subpacket's end met inside a header that noise made
  // of the data for a reason to quit.
  uint64_t damaged_window() const {
    const uint64_t most = std::min<uint64_t>(kWindowAfterDamage, kSubpacketsInWindow * subpacket_);
    const int64_t rtt = round_trip_.smoothed();
    if (rtt < 0) return most;
    const uint64_t bytes_per_s = uint64_t(std::max(serial::comm_params.baud, 50)) / 10;
    return std::clamp<uint64_t>(bytes_per_s * uint64_t(2 * rtt) / 1'000'000, uint64_t(subpacket_), most);
  }

  BatchIo& io_;
  Decoder decoder_;
  Incoming in_;
  RoundTrip round_trip_;  // from a subpacket that asks for a ZACK to its ZACK
  Escaper escaper_;
  bool crc32_ = false;
  unsigned receiver_buffer_ = 0;  // 0: the receiver takes a stream
  int subpacket_ = kLongestSubpacket;
  std::unique_ptr<uint8_t[]> out_{new uint8_t[2 * kLongestSubpacket + kMaxSubpacketTail]};
  std::string why_;
};

void Sender::run(const std::vector<std::string>& paths) {
  bool ok = start();
  for (size_t i = 0; ok && i < paths.size(); ++i) {
    OutgoingFile f;
    std::string why;
    if (!f.open(paths[i], why)) {
      ok = fail(why, true);
      break;
    }
    f.info().files_left = int(paths.size() - i);
    ok = send_file(f, int(i) + 1) != Result::kFailed;
  }
  if (ok) ok = end_session();
  io_.finish(ok, why_);
}

// "rz" and a CR for a shell at the far end that starts its receiver on them, then ZRQINIT
// until the receiver's ZRINIT says what it takes.
bool Sender::start() {
  static constexpr uint8_t kStartReceiver[] = {'r', 'z', '\r'};
  send_line_bytes(kStartReceiver, sizeof kStartReceiver);
  send_hex(position_header(kZrqinit, 0));
  for (int timeouts = 0, errors = 0;;) {
    const Next n = next_event(decoder_, in_, kHeaderSeconds);
    const Header& h = decoder_.header();
    if (fatal(n, h)) return false;
    if (n == Next::kTimeout) {
      if (++timeouts > kMaxTimeouts) return fail("No answer", true);
      send_hex(position_header(kZrqinit, 0));
      continue;
    }
    if (n != Next::kHeader) {
      if (++errors > kMaxErrors) return fail("Too many errors", true);
      continue;
    }
    if (h.type == kZchallenge) {
      send_hex(position_header(kZack, h.position()));
    } else if (h.type == kZrinit) {
      crc32_ = h.zf0() & kCanFc32;
      escaper_.set_controls(h.zf0() & kEscCtl);
      receiver_buffer_ = unsigned(h.p[0]) | unsigned(h.p[1]) << 8;
      io_.mode(crc32_ ? "CRC-32" : "CRC-16");
      return true;
    } else if (h.type == kZnak) {
      send_hex(position_header(kZrqinit, 0));
    }
  }
}

Sender::Result Sender::send_file(OutgoingFile& f, int number) {
  io_.file(number, f.info().name, f.info());
  uint64_t offset = 0;
  const Result r = offer(f, offset);
  if (r != Result::kSent) {
    if (r == Result::kSkipped) io_.note(f.info().name + " skipped by the receiver");
    return r;
  }
  return stream(f, offset);
}

// ZFILE and the file's information until the receiver says from where it wants the data
// (ZRPOS), or that it does not want the file (ZSKIP).
Sender::Result Sender::offer(OutgoingFile& f, uint64_t& offset) {
  uint8_t info[1024];
  const int n = int(build_file_info(f.info(), info, sizeof info));
  for (int timeouts = 0, errors = 0;;) {
    send_binary(flags_header(kZfile, 1 /* binary: no conversion */));
    send_subpacket(info, n, kZcrcw);
    const int64_t offered_at = now_us();
    int64_t wait_us = int64_t(kHeaderSeconds) * 1'000'000;
    for (;;) {
      const Next e = next_event_us(decoder_, in_, wait_us);
      const Header& h = decoder_.header();
      if (fatal(e, h)) return Result::kFailed;
      if (e == Next::kTimeout) {
        if (++timeouts > kMaxTimeouts) return failed("No answer", true);
        break;
      }
      if (e != Next::kHeader) {
        if (++errors > kMaxErrors) return failed("Too many errors", true);
        continue;
      }
      if (h.type == kZrpos) {
        offset = std::min<uint64_t>(h.position(), f.info().size);
        return Result::kSent;
      }
      if (h.type == kZskip) return Result::kSkipped;
      if (h.type == kZcrc) {
        // The receiver compares a file it has: the CRC-32 of our first bytes, or all.
        uint32_t crc = kCrc32Start;
        const uint64_t want = h.position() ? h.position() : f.info().size;
        std::rewind(f.file());
        uint8_t buf[4096];
        for (uint64_t left = want; left > 0;) {
          const size_t got = std::fread(buf, 1, size_t(std::min<uint64_t>(left, sizeof buf)), f.file());
          if (got == 0) break;
          for (size_t i = 0; i < got; ++i) crc = crc32_update(crc, buf[i]);
          left -= got;
        }
        send_hex(position_header(kZcrc, ~crc));
        continue;
      }
      // ZNAK, and a ZRINIT that is the receiver's answer to a ZFILE it did not get whole
      // (not one it said twice before it heard us, which comes at once): offer again.
      if (h.type == kZnak || (h.type == kZrinit && now_us() - offered_at > kStaleUs)) {
        if (++errors > kMaxErrors) return failed("Too many errors", true);
        break;
      }
      // A receiver that says ZRINIT twice, started after our ZRQINIT went out, may empty its
      // input between the two: a ZFILE it answers comes back at once, else it went.
      if (h.type == kZrinit) wait_us = kRepeatedZrinitUs;
    }
  }
}

Sender::Result Sender::stream(OutgoingFile& f, uint64_t offset) {
  std::FILE* file = f.file();
  const uint64_t size = f.info().size;
  uint8_t data[kLongestSubpacket];
  uint64_t pos = offset;
  uint64_t acked = offset;     // what the receiver's last ZACK said it holds
  bool windowed = false;       // damage seen: the window limits what is sent ahead
  int good_run = 0;
  int errors = 0;
  bool restart = true;         // a seek and a ZDATA header before the next subpacket
  bool frame_ended = false;    // a ZDATA header before the next subpacket
  int64_t heard_us = now_us();  // when the receiver last said something whole
  io_.bytes(offset);

  bool in_frame = false;       // subpackets sent since the last ZDATA, the frame not ended
  uint64_t restarted_at = ~uint64_t(0);  // the offset of the last ZRPOS obeyed, and when
  int64_t restarted_us = 0;
  // One ZACK timed at a time: the offset it acknowledges and when its subpacket went.
  uint64_t timed_to = 0;
  int64_t timed_from_us = -1;
  for (;;) {
    if (restart && std::fseek(file, long(pos), SEEK_SET) != 0)
      return failed("Cannot read " + f.info().name, true);
    if (restart || frame_ended) {
      // A receiver still reading this frame (its complaint came from before it) must see it
      // end, or it reads the new header as data; one that is hunting passes over it.
      if (in_frame) send_subpacket(data, 0, kZcrce);
      send_binary(position_header(kZdata, uint32_t(pos)));
    }
    restart = frame_ended = false;
    in_frame = true;
    // A receiver's buffer is a frame it must see end (ZCRCW); our own window is only how far
    // ahead we send, waiting for ZACKs to ZCRCQ at its end: a receiver hunting after damage
    // takes ZDLE ZCRCW in what it passes over for one more error (lrzsz's rz gives up after
    // so many in a row), ZCRCQ for nothing.
    const bool their_buffer = receiver_buffer_ != 0;
    const uint64_t window = their_buffer ? receiver_buffer_
                            : windowed   ? damaged_window()
                                         : kCleanWindow;
    // A subpacket at a time: nothing but it is on its way when the receiver complains.
    const bool alone = !their_buffer && window <= uint64_t(subpacket_);
    const int want = int(std::min<uint64_t>(subpacket_, size > pos ? size - pos : 0));
    size_t n = want ? std::fread(data, 1, size_t(want), file) : 0;
    if (std::ferror(file)) return failed("Cannot read " + f.info().name, true);
    const bool end = pos + n >= size || n < size_t(want);
    if (!end) n = sound_length(file, pos, data, n);
    // How the subpacket ends: the last ends the frame; in a window, ZCRCW where it is full,
    // else ZCRCQ after damage for a running count of what arrived, ZCRCG on a clean line.
    uint8_t ending = kZcrcg;
    const bool full = pos + n - acked >= window;
    if (end)
      ending = kZcrce;
    else if (full && their_buffer)
      ending = kZcrcw;
    else if (full || windowed || (pos + n) / kCleanAckEvery != pos / kCleanAckEvery)
      ending = kZcrcq;
    const Sent sent = send_subpacket(data, int(n), ending);
    if ((ending == kZcrcq || ending == kZcrcw) && timed_from_us < 0) {
      timed_to = pos + n;
      timed_from_us = now_us();
    }
    if (sent == Sent::kEscaped) return failed("Cancelled", true);
    if (sent == Sent::kTimedOut) return failed("The other side stopped reading", true);
    pos += n;
    io_.bytes(pos);
    if (esc_typed()) return failed("Cancelled", true);
    if (!line_up()) return failed("Carrier lost", false);
    if (++good_run >= kGoodRunToGrow && subpacket_ < kLongestSubpacket) {
      subpacket_ *= 2;
      good_run = 0;
    }

    // What the receiver said meanwhile; at the end, or when the window is full, wait for it.
    const bool must_wait = end || full;
    frame_ended = ending == kZcrcw;
    if (frame_ended) in_frame = false;
    if (end) send_hex(position_header(kZeof, uint32_t(pos)));
    bool poked = false;  // an empty ZCRCQ went out for the ZACK awaited
    while (must_wait || in_.waiting()) {
      const int64_t wait_us = !must_wait ? 0
                              : end      ? round_trip_.wait(kHeaderSeconds * 1'000'000, kLeastEofWaitUs)
                              : ack_wait(window, poked || frame_ended ? RoundTrip::kLeastWaitUs : kLeastPokeUs);
      const Next e = next_event_us(decoder_, in_, wait_us);
      const Header& h = decoder_.header();
      if (fatal(e, h)) return Result::kFailed;
      if (e == Next::kTimeout) {
        if (!must_wait) break;
        if (now_us() - heard_us > kMostSilentUs) return failed("No answer", true);
        if (end && pos == size) {
          // ZEOF or its answer lost; or the end of the last subpacket, and the receiver
          // still reads it: an empty ZCRCE ends it there (a receiver hunting passes over it).
          send_subpacket(data, 0, kZcrce);
          send_hex(position_header(kZeof, uint32_t(pos)));
          continue;
        }
        if (!poked && !frame_ended) {
          // The ZACK was lost, or the end of a subpacket, and the receiver still reads it:
          // an empty ZCRCQ draws the one and ends the other (a complaint comes back).
          send_subpacket(data, 0, kZcrcq);
          poked = true;
          timed_from_us = -1;  // the answer now comes later than a round trip
          continue;
        }
        // Nothing came: from what it last acknowledged, the receiver says where it is (its
        // ZRPOS to a ZDATA not at its offset).
        pos = acked;
        restart = true;
        break;
      }
      if (e != Next::kHeader) {
        if (++errors > kMaxErrors) return failed("Too many errors", true);
        continue;
      }
      heard_us = now_us();
      if (h.type == kZack) {
        acked = std::max<uint64_t>(acked, std::min<uint64_t>(h.position(), pos));
        if (timed_from_us >= 0 && acked >= timed_to) {
          round_trip_.sample(now_us() - timed_from_us);
          timed_from_us = -1;
        }
        if (!end && pos - acked < window) break;  // room again
        continue;
      }
      if (h.type == kZrpos) {
        // The same offset again, just after we went back to it: the receiver is still reading
        // what was on its way before (lrzsz's rz complains of it too), and the resend it asked
        // for is on its way. Obeyed, it would make more of the same, which rz counts against
        // the transfer. With a subpacket at a time nothing else was on its way: the resend
        // itself was damaged.
        if (!alone && h.position() == restarted_at &&
            now_us() - restarted_us < round_trip_.wait(kEchoUs))
          continue;
        // Damage at the receiver: from where it is whole, in shorter subpackets and a window;
        // much shorter when nothing got through since the last time (a receiver gives up
        // after so many complaints in a row).
        if (++errors > kMaxErrors) return failed("Too many errors", true);
        const bool no_progress = h.position() == restarted_at;
        pos = std::min<uint64_t>(h.position(), size);
        restarted_at = h.position();
        restarted_us = now_us();
        timed_from_us = -1;
        acked = pos;
        windowed = true;
        subpacket_ = std::max(kShortestSubpacket, subpacket_ / (no_progress ? 8 : 2));
        good_run = 0;
        restart = true;
        io_.note("Resending from " + std::to_string(pos));
        break;
      }
      if (h.type == kZskip) return Result::kSkipped;
      if (end && h.type == kZrinit) return Result::kSent;
    }
    if (!restart && end) {
      // ZEOF went out and an answer other than ZRINIT ended the wait: ask again.
      continue;
    }
    if (!restart) errors = 0;
  }
}

// ZFIN until the receiver's ZFIN, then "OO".
bool Sender::end_session() {
  for (int timeouts = 0;;) {
    send_hex(position_header(kZfin, 0));
    const Next n = next_event(decoder_, in_, kHeaderSeconds);
    if (n == Next::kHeader && decoder_.header().type == kZfin) break;
    if (n == Next::kCancel || n == Next::kEsc || n == Next::kCarrier)
      return fail(line_reason(n), n == Next::kEsc);
    if (n == Next::kTimeout && ++timeouts > 3) break;  // the files are there; it left early
  }
  static constexpr uint8_t kOverAndOut[] = {'O', 'O'};
  send_line_bytes(kOverAndOut, sizeof kOverAndOut);
  return true;
}

}  // namespace

void zmodem_send(const std::vector<std::string>& paths, BatchIo& io) {
  Sender(io).run(paths);
}

void zmodem_receive(BatchIo& io) {
  auto receiver = std::make_unique<Receiver>(io);  // its decoder holds a subpacket
  receiver->run();
}

}  // namespace transfer
