// Fuzz target: varnoket.cfg. The bytes are the file; read_config must leave every line
// parameter one the port and the menu can take and the phone number a word of at most 20
// characters; the Parameters texts keep their 32 columns through every cycle of the menu;
// and Write Parameters writes a file that reads back as the same values.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/config.h"
#include "terminal/terminal_window.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/menu.h"

namespace {

struct Values {
  int port, parity, stop_bits, word_length, baud;
  char dial_mode;
  std::string phone;
  bool operator==(const Values&) const = default;
};

Values current() {
  const serial::CommParams& p = serial::comm_params;
  return {p.port, p.parity, p.stop_bits, p.word_length, p.baud, p.dial_mode,
          terminal::comm_state.phone_number};
}

void check_values(const char* when) {
  const std::string w = when;
  const serial::CommParams& p = serial::comm_params;
  FUZZ_CHECK(p.port == 1 || p.port == 2, w + ": port " + std::to_string(p.port));
  FUZZ_CHECK(p.parity >= 0 && p.parity <= 2, w + ": parity");
  FUZZ_CHECK(p.stop_bits == 1 || p.stop_bits == 2, w + ": stop bits");
  FUZZ_CHECK(p.word_length == 7 || p.word_length == 8, w + ": word length");
  FUZZ_CHECK(serial::is_line_speed(p.baud), w + ": speed " + std::to_string(p.baud));
  FUZZ_CHECK(p.dial_mode == 'T' || p.dial_mode == 'P', w + ": dial mode");
  const char* phone = terminal::comm_state.phone_number;
  const size_t n = strnlen(phone, sizeof terminal::comm_state.phone_number);
  FUZZ_CHECK(n < sizeof terminal::comm_state.phone_number, w + ": phone number unterminated");
  for (size_t i = 0; i < n; ++i)
    FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(phone[i])), w + ": blank in the number");
  for (int i = 0; i < terminal::kParameterItems; ++i)
    FUZZ_CHECK(std::strlen(terminal::parameter_item_texts[i]) == terminal::kParameterTextLength,
               w + ": item text " + std::to_string(i + 1) + " is not 32 columns");
  char status[96];
  terminal::format_status_line(status, sizeof status);
  FUZZ_CHECK(std::strlen(status) == 79, w + ": status line is not 79 columns");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch();
  fuzz::Pc pc;
  ui::reset_ui_state();
  serial::reset_serial();
  terminal::reset_terminal();
  terminal::comm_state.direct = 1;  // Write Parameters then sends no modem strings

  fuzz::write_file(terminal::kConfigFile,
                   std::string_view(reinterpret_cast<const char*>(data), size));
  terminal::read_config();
  terminal::update_parameter_texts();
  check_values("read");

  // Write Parameters, then the file as the next start-up reads it.
  const Values read = current();
  terminal::write_config(3, 7);
  char expect[128];
  std::snprintf(expect, sizeof expect, "%d %d %d %d %d %c %s", read.port, read.parity,
                read.stop_bits, read.word_length, read.baud, read.dial_mode, read.phone.c_str());
  FUZZ_CHECK(fuzz::read_file(terminal::kConfigFile) == expect, "the file written is not the format");
  serial::reset_serial();
  terminal::reset_terminal();
  terminal::read_config();
  FUZZ_CHECK(current() == read, "the file written reads back otherwise");

  // Every item cycled round; the speed through its whole cycle and once more.
  for (int item = 1; item <= 6; ++item)
    for (int step = 0; step < (item == 2 ? 7 : 3); ++step) {
      terminal::cycle_parameter(3, item);
      check_values("cycled");
    }

  ui::reset_ui_state();
  serial::reset_serial();
  terminal::reset_terminal();
  return 0;
}
