#include "transfer/engine.h"

#include "platform/machine.h"
#include "serial/serial_port.h"
#include "transfer/cancel.h"
#include "transfer/engine_waits.h"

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

namespace {

constexpr int64_t kMessageUs = 3'000'000;

}  // namespace

EngineRun::~EngineRun() {
  if (!open_) return;
  if (!cancelled_) {
    try {
      send_cancel();
    } catch (...) {  // nothing may leave a destructor; the far end's own time-out remains
    }
  }
  give_back();
}

void EngineRun::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  send_cancel();
}

void EngineRun::finish(const char* message, bool aborted) {
  cancelled_ = true;  // the run is over: an end now has nothing to cancel
  if (!aborted) {
    window_.finish(message);
  } else {
    window_.write(ProgressWindow::kMessageRow, message);
    platform::console().put_char(7);
    const int64_t end = platform::pc().now_us() + kMessageUs;
    while (platform::pc().now_us() < end)
      await_quiet(kMessageUs, end - platform::pc().now_us());
  }
  give_back();
}

void EngineRun::give_back() {
  open_ = false;
  window_.close();
  serial::comm_params.xon_xoff = kept_xon_xoff_;
}

}  // namespace transfer
