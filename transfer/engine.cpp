#include "transfer/engine.h"

#include "serial/serial_port.h"

namespace transfer {

EngineRun::EngineRun(const char* title) : window_(title) {
  serial::CommParams& p = serial::comm_params;
  kept_xon_xoff_ = p.xon_xoff;
  p.xon_xoff = 0;  // 11h and 13h are data both ways
  if (p.word_length != 8) {
    window_.write(ProgressWindow::kTriesRow, "Must be 8 Data Bits");
    refused_ = true;
  }
}

EngineRun::~EngineRun() {
  if (open_) give_back();
}

void EngineRun::finish(const char* message) {
  window_.finish(message);
  give_back();
}

void EngineRun::give_back() {
  open_ = false;
  window_.close();
  serial::comm_params.xon_xoff = kept_xon_xoff_;
}

}  // namespace transfer
