/*
 * Each entry builds a ScreenBatch on its stack, which opens the window and turns flow control off,
 * and runs the engine unless the line was refused; finish(), or else the destructor, undoes both.
 */
#include "transfer/batch_engines.h"

#include "terminal/comm_state.h"
#include "transfer/batch_session.h"
#include "transfer/ymodem.h"
#include "transfer/zmodem.h"

namespace transfer {

namespace {

std::string directory_or_current(const std::string& d) { return d.empty() ? "." : d; }

// A run the line cannot carry (not 8 data bits) ends at once, its window saying why.
bool refused(ScreenBatch& io) {
  if (!io.refused()) return false;
  // The reason stays empty because the constructor has already written it on the tries row, where
  // a text given here would replace it.
  io.finish(false, "");
  return true;
}

}  // namespace

void zmodem_upload(const std::vector<std::string>& paths) {
  ScreenBatch io("ZMODEM", false);
  if (!refused(io)) zmodem_send(paths, io);
}

void zmodem_download(const std::string& directory) {
  ScreenBatch io("ZMODEM", true, directory_or_current(directory));
  if (!refused(io)) zmodem_receive(io);
}

void ymodem_upload(const std::vector<std::string>& paths) {
  ScreenBatch io("YMODEM", false);
  if (!refused(io)) ymodem_send(paths, io);
}

void ymodem_download(const std::string& directory) {
  ScreenBatch io("YMODEM", true, directory_or_current(directory));
  if (!refused(io)) ymodem_receive(io);
}

void xmodem1k_upload(std::FILE* file) {
  ScreenBatch io("XMODEM-1K", false);
  if (!refused(io)) xmodem1k_send(file, terminal::comm_state.transfer_file_name, io);
}

void xmodem1k_download(FileTarget& target) {
  // Data goes straight into the caller's target; accept() would abandon it and open a sender's
  // name instead.
  ScreenBatch io("XMODEM-1K", target);
  if (!refused(io)) xmodem1k_receive(terminal::comm_state.transfer_file_name, io);
}

}  // namespace transfer
