#include "transfer/ascii.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/keys.h"
#include "platform/machine.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/connection.h"
#include "terminal/terminal_window.h"
#include "transfer/engine_waits.h"
#include "transfer/file_target.h"
#include "ui/error_box.h"
#include "ui/get_key.h"

namespace transfer {

namespace {

constexpr int kEndOfUpload = 0xFF;

// Sends `c` once the line takes it, waiting up to `seconds`; a time-out is not acted on (there
// is no one to tell). False when Esc was typed meanwhile: a far end that stopped reading
// would otherwise make Esc wait out the time-out of every byte.
bool send_unless_esc(int c, int seconds) {
  const uint8_t b = uint8_t(c);
  return send_bytes(&b, 1, seconds) != Sent::kEscaped;
}

}  // namespace

void ascii_upload(std::FILE* file) {
  terminal::CommState& s = terminal::comm_state;
  bool escaped = false;
  for (;;) {
    const int b = std::fgetc(file);
    if (b == EOF) break;
    if (!send_unless_esc(b, serial::comm_params.timeout_seconds)) {
      escaped = true;
      break;
    }
    terminal::count_transfer_char();
    if (serial::receive_ready()) terminal::terminal_output(serial::receive_char() & 0xFF);
    if ((escaped = esc_typed())) break;
    if (!terminal::check_carrier()) break;
  }
  s.transfer_count = 0;
  // The end mark; after an Esc the user waits a second for it at most.
  if (s.connected) send_unless_esc(kEndOfUpload, escaped ? 1 : serial::comm_params.timeout_seconds);
}

namespace {

// receive_or_key's value when a key is waiting (it is left for the caller to read).
constexpr int kKeyWaiting = -3;

// The next received byte within `seconds`, kTimedOut, or kKeyWaiting as soon as a key is
// typed: the download answers the keyboard whatever the line does.
int receive_or_key(int seconds) {
  serial::SerialState& st = serial::serial_state;
  serial::load_timeout(seconds);
  for (;;) {
    if (platform::pc().key_waiting()) return kKeyWaiting;
    if (serial::receive_ready()) return serial::receive_byte_within(0);
    if (st.timeout_ticks == 0) return kTimedOut;
    platform::pc().wait_ticks(st.timeout_ticks);
  }
}

}  // namespace

void ascii_download(FileTarget& target) {
  terminal::CommState& s = terminal::comm_state;
  std::FILE* file = target.file();
  const int seconds = serial::comm_params.timeout_seconds;
  bool written = true;
  for (;;) {
    const int r = receive_or_key(seconds);
    if (r == kKeyWaiting) {
      int k = ui::get_key();
      if (k == keys::kEsc) break;
      // A character beyond ASCII goes as its code page 437 byte; one the code page lacks rings.
      if (keys::is_character(k) && (k = ui::character_byte(k)) < 0) {
        platform::console().put_char(7);
        continue;
      }
      serial::send_char(k & 0xFF);
      if (!s.answer_mode) {
        // The remote's echo of the key: shown, not stored. Nothing is shown if none came (or
        // the next key came first).
        const int echo = receive_or_key(seconds);
        if (echo >= 0) terminal::terminal_output(echo);
      }
      continue;
    }
    // A NUL, 80h and an expired wait all end it; DEL and the FFh that ends an upload read as
    // 7Fh.
    const int c = r == kTimedOut ? 0 : r & 0x7F;
    if (c == 0 || c == 0x7F) break;
    if (std::fputc(c, file) == EOF) {
      written = false;
      break;
    }
    terminal::count_transfer_char();
    if (!terminal::check_carrier()) break;
  }
  s.transfer_count = 0;
  // The last characters are still in the stream's buffer: a disk that cannot take them must
  // be told too (the script's download has no other word for it).
  const bool ok = written && std::fflush(file) == 0;
  const int err = errno;
  if (ok && target.complete()) return;
  std::string text = !ok && err == ENOSPC ? "Cannot write file: disk full" : "Cannot write file";
  target.abandon();
  if (!target.kept().empty()) text += "; it is in " + target.kept().string();
  if (text.size() > 76) text.resize(76);  // the box holds a line of the screen's width
  ui::show_error(text.c_str());
}

}  // namespace transfer
