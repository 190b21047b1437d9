#include "transfer/ascii.h"

#include <cerrno>
#include <cstring>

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

void ascii_download(FileTarget& target) {
  terminal::CommState& s = terminal::comm_state;
  std::FILE* file = target.file();
  bool written = true;
  for (;;) {
    if (platform::pc().key_waiting()) {
      int k = ui::get_key();
      if (k == keys::kEsc) break;
      // A character beyond ASCII goes as its code page 437 byte; one the code page lacks rings.
      if (keys::is_character(k) && (k = ui::character_byte(k)) < 0) {
        platform::console().put_char(7);
        continue;
      }
      serial::send_char(k & 0xFF);
      if (!s.answer_mode) {
        // The remote's echo of the key: shown, not stored. Nothing is shown if none came.
        const int echo = serial::receive_byte_within(serial::comm_params.timeout_seconds);
        if (echo != serial::kNoByte) terminal::terminal_output(echo);
      }
    }
    // A NUL, 80h and an expired wait all read as 0 here; DEL and the FFh that ends an
    // upload as 7Fh.
    const int c = serial::receive_char() & 0x7F;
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
  // be told too (the script's download closes the file without a word).
  if (!written || std::fflush(file) != 0)
    ui::show_error(errno == ENOSPC ? "Cannot write file: disk full" : "Cannot write file");
  target.complete();
}

}  // namespace transfer
