#include "script/builtins.h"

#include <cstdio>
#include <string>

#include "platform/machine.h"
#include "script/runner.h"
#include "serial/modem.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/log.h"

namespace script {

namespace {

RunContext& context(Interpreter& in) { return *static_cast<RunContext*>(in.host()); }

// The screen cursor as it was, put back when the built-in is done.
class KeepCursor {
 public:
  KeepCursor()
      : column_(platform::console().cursor_column()), row_(platform::console().cursor_row()) {}
  ~KeepCursor() { platform::console().bios_set_cursor(column_ - 1, row_ - 1); }

 private:
  int column_, row_;
};

// The program's log, as File > Log Input opens it (written out within a second, a failure
// to write told); a log that cannot be opened leaves logging off without a word. No name at
// all is the script's mistake, not the file system's: it is reported.
Value logon(Interpreter& in, const Value* a) {
  const std::string name = in.text_at(a[0]);
  if (name.empty()) in.error(kNoFileName, "logon");
  terminal::open_log(name.c_str(), nullptr);
  return 0;
}

Value logoff(Interpreter&, const Value*) {
  terminal::close_log();
  return 0;
}

// The protocol argument is compared as a whole value: a string ("X") is an address, not a
// character, and selects nothing. The numbers are the protocol list's (Kermit, 2, has no
// engine to name).
int protocol_number(Value v) {
  if (v == 'A' || v == 'a') return 0;
  if (v == 'X' || v == 'x') return 1;
  if (v == '1') return 3;  // XMODEM-1K
  if (v == 'Y' || v == 'y') return 4;
  if (v == 'Z' || v == 'z') return 5;
  return kNoProtocol;
}

// Esc in a transfer is the transfer's own: it cancels the transfer (telling the far end),
// and the script goes on.
Value upload(Interpreter& in, const Value* a) {
  KeepCursor keep;
  const platform::ScopedKeyWatch engine_reads_keys(nullptr);
  if (transfer_hooks.upload) transfer_hooks.upload(in.text_at(a[0]).c_str(), protocol_number(a[1]));
  return 0;
}

Value download(Interpreter& in, const Value* a) {
  KeepCursor keep;
  const platform::ScopedKeyWatch engine_reads_keys(nullptr);
  if (transfer_hooks.download)
    transfer_hooks.download(in.text_at(a[0]).c_str(), protocol_number(a[1]));
  return 0;
}

Value hangup(Interpreter&, const Value*) {
  // The hang-up string goes whole: cut after its "+++", it would leave the modem in command
  // mode with the call up.
  const platform::ScopedKeyWatch whole_string(nullptr);
  serial::modem_hang_up(terminal::comm_state.direct);
  return 0;
}

Value quit(Interpreter&, const Value* a) {
  // Esc and "y" become the next keys, in place of any typed ahead: after the run the terminal
  // loop reads Esc, which asks the Quit question, and "y" answers it.
  if (a[0]) platform::pc().keyboard().replace({{27, 0}, {'y', 0}});
  throw ScriptQuit{};
}

// What a script sends goes out now, not when it next waits: the UART's bytes are handed to
// the line before the script computes on.
void send_now() { platform::pc().wait_ticks(0); }

Value sendstring(Interpreter& in, const Value* a) {
  for (unsigned char c : in.text_at(a[0])) serial::send_char(c);
  send_now();
  return 0;
}

Value sendchar(Interpreter&, const Value* a) {
  serial::send_char(a[0] & 0xFF);
  send_now();
  return 0;
}

// A string array's value: the address of a zero-ended list of string addresses. The wait
// watches its first 15 strings (all it can); an empty string ends the list as a zero does.
Value waitforstrings(Interpreter& in, const Value* a) {
  std::string texts[serial::kMaxWaitStrings];
  const char* list[serial::kMaxWaitStrings + 1] = {};
  for (int i = 0; i < serial::kMaxWaitStrings; ++i) {
    const uint16_t address = in.word_at(Value(a[0] + 2 * i));
    if (address == 0) break;
    texts[i] = in.text_at(Value(address));
    list[i] = texts[i].c_str();
  }
  return Value(serial::wait_for_strings(list, kWaitSeconds));
}

Value waitfor(Interpreter& in, const Value* a) {
  const std::string text = in.text_at(a[0]);
  const char* list[2] = {text.c_str(), nullptr};
  return Value(serial::wait_for_strings(list, kWaitSeconds) == 0 ? 0 : -1);
}

// The command's output must not reach the screen: the platform runs it with its standard
// streams on the null device. Its exit status is not looked at; the whole text is run
// (cutting a command could run a different one).
Value system(Interpreter& in, const Value* a) {
  platform::pc().run_command(in.text_at(a[0]).c_str());
  return 0;
}

Value message(Interpreter& in, const Value* a) {
  KeepCursor keep;
  const std::string text = in.text_at(a[0]).substr(0, size_t(ui::screen_columns()));
  RunContext& c = context(in);
  c.message_row = terminal::show_text_line(text.c_str(), terminal::status_row(), c.message_row);
  return 0;
}

}  // namespace

const Builtin kBuiltins[kBuiltinCount] = {
    {"logon", logon},           {"logoff", logoff},       {"upload", upload},
    {"download", download},     {"hangup", hangup},       {"quit", quit},
    {"sendstring", sendstring}, {"sendchar", sendchar},   {"waitforstrings", waitforstrings},
    {"waitfor", waitfor},       {"system", system},       {"message", message},
};

}  // namespace script
