#include "terminal/config.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/files.h"
#include "serial/modem.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"

namespace terminal {

char parameter_item_texts[kParameterItems][kParameterTextLength + 1];

namespace {

constexpr const char* kLabels[kParameterItems] = {
    "Com Port:", "Baud Rate:", "Data Bits:", "Stop Bit(s):", "Parity:", "Mode of Dialing:",
    "Write Parameters",
};
constexpr size_t kMaxConfigBytes = 512;  // one short line; anything longer is damage

// The file's fields in the manner of "%d %d %d %d %d %c %s": each skips leading blanks;
// reading stops at the first field that does not parse.
struct ConfigReader {
  const char* p;
  void skip_blanks() {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  }
  bool number(long& v) {
    skip_blanks();
    char* end;
    errno = 0;
    v = std::strtol(p, &end, 10);
    if (end == p) return false;
    if (errno == ERANGE) v = LONG_MIN;  // parsed, but out of every range
    p = end;
    return true;
  }
  bool letter(char& c) {
    skip_blanks();
    if (!*p) return false;
    c = *p++;
    return true;
  }
  // The next word, cut to `cap` characters (the rest of the word is passed over).
  bool word(char* out, size_t cap) {
    skip_blanks();
    if (!*p) return false;
    size_t n = 0;
    for (; *p && !std::isspace(static_cast<unsigned char>(*p)); ++p)
      if (n < cap) out[n++] = *p;
    out[n] = '\0';
    return true;
  }
};

void put_value(char* text, const char* value) {
  const size_t n = std::strlen(value);
  std::memcpy(text + kParameterTextLength - n, value, n);
}

}  // namespace

bool is_cycle_baud(int baud) {
  for (int b : kBaudCycle)
    if (b == baud) return true;
  return false;
}

void read_config() {
  std::FILE* f = platform::open_regular_file(kConfigFile, "r");
  if (!f) return;
  char buf[kMaxConfigBytes + 1];
  const size_t n = std::fread(buf, 1, kMaxConfigBytes, f);
  std::fclose(f);
  buf[n] = '\0';  // a NUL inside ends the text, as it would for the C library's reader

  // A value that parses but is out of range keeps the start value; reading goes on.
  serial::CommParams& cp = serial::comm_params;
  ConfigReader r{buf};
  long v;
  if (!r.number(v)) return;
  if (v == 1 || v == 2) cp.port = int(v);
  if (!r.number(v)) return;
  if (v >= 0 && v <= 2) cp.parity = int(v);
  if (!r.number(v)) return;
  if (v == 1 || v == 2) cp.stop_bits = int(v);
  if (!r.number(v)) return;
  if (v == 7 || v == 8) cp.word_length = int(v);
  if (!r.number(v)) return;
  if (v >= serial::kMinSpeed && v <= serial::kMaxSpeed) cp.baud = int(v);
  char c;
  if (!r.letter(c)) return;
  c = char(std::toupper(static_cast<unsigned char>(c)));
  if (c == 'T' || c == 'P') cp.dial_mode = c;
  char word[sizeof comm_state.phone_number];
  if (!r.word(word, sizeof word - 1)) return;
  std::memcpy(comm_state.phone_number, word, sizeof word);
}

int write_config(int, int) {
  const serial::CommParams& cp = serial::comm_params;
  if (std::FILE* f = platform::open_regular_file(kConfigFile, "w")) {
    std::fprintf(f, "%d %d %d %d %d %c %s", cp.port, cp.parity, cp.stop_bits, cp.word_length,
                 cp.baud, cp.dial_mode, comm_state.phone_number);
    std::fclose(f);
  }
  serial::modem_init_notice(comm_state.direct);
  return 0;
}

int cycle_parameter(int, int item) {
  serial::CommParams& cp = serial::comm_params;
  switch (item) {
    case 1:
      cp.port = cp.port == 1 ? 2 : 1;
      break;
    case 2: {
      // Doubling, with 220 -> 150 and 4800 -> 110, walks the cycle table; a speed outside it
      // (never read from the file, but a caller may set one) restarts at 110 rather than
      // doubling its way towards 0.
      int next = kBaudCycle[0];
      for (size_t i = 0; i + 1 < std::size(kBaudCycle); ++i)
        if (cp.baud == kBaudCycle[i]) next = kBaudCycle[i + 1];
      cp.baud = next;
      break;
    }
    case 3:
      cp.word_length = cp.word_length == 7 ? 8 : 7;
      break;
    case 4:
      cp.stop_bits = cp.stop_bits == 1 ? 2 : 1;
      break;
    case 5:
      cp.parity = (cp.parity == 0) ? 1 : (cp.parity == 1) ? 2 : 0;
      break;
    case 6:
      cp.dial_mode = cp.dial_mode == 'T' ? 'P' : 'T';
      break;
  }
  update_parameter_texts();
  return 0;
}

void update_parameter_texts() {
  const serial::CommParams& cp = serial::comm_params;
  for (int i = 0; i < kParameterItems; ++i) {
    std::memset(parameter_item_texts[i], ' ', kParameterTextLength);
    parameter_item_texts[i][kParameterTextLength] = '\0';
    std::memcpy(parameter_item_texts[i], kLabels[i], std::strlen(kLabels[i]));
  }
  char v[8];
  std::snprintf(v, sizeof v, "%d", cp.port % 10);
  put_value(parameter_item_texts[0], v);
  // Four columns as the menu's speeds need; the faster ones take the blanks before them.
  std::snprintf(v, sizeof v, "%4d", serial::is_line_speed(cp.baud) ? cp.baud : 0);
  put_value(parameter_item_texts[1], v);
  std::snprintf(v, sizeof v, "%d", cp.word_length % 10);
  put_value(parameter_item_texts[2], v);
  std::snprintf(v, sizeof v, "%d", cp.stop_bits % 10);
  put_value(parameter_item_texts[3], v);
  static constexpr const char* kParity[] = {"None", " Odd", "Even"};
  put_value(parameter_item_texts[4], kParity[(cp.parity >= 0 && cp.parity <= 2) ? cp.parity : 0]);
  put_value(parameter_item_texts[5], cp.dial_mode == 'T' ? " Tone" : "Pulse");
}

}  // namespace terminal
