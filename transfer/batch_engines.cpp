#include "transfer/batch_engines.h"

#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "transfer/batch_session.h"
#include "transfer/ymodem.h"
#include "transfer/zmodem.h"

namespace transfer {

namespace {

// A run's line settings: flow control off for the block protocols, given back at the end
// (the unwinding included).
class LineForRun {
 public:
  explicit LineForRun(bool flow_off) : kept_(serial::comm_params.xon_xoff) {
    if (flow_off) serial::comm_params.xon_xoff = 0;
  }
  ~LineForRun() { serial::comm_params.xon_xoff = kept_; }
  LineForRun(const LineForRun&) = delete;
  LineForRun& operator=(const LineForRun&) = delete;

 private:
  int kept_;
};

// Refused at once when the line cannot carry every byte value.
bool eight_bits(BatchIo& io) {
  if (serial::comm_params.word_length == 8) return true;
  io.finish(false, "Must be 8 Data Bits");
  return false;
}

std::string directory_or_current(const std::string& d) { return d.empty() ? "." : d; }

// One file written to a file the caller opened: the single-file download's target.
class OneFile : public ScreenBatch {
 public:
  OneFile(const char* protocol, std::FILE* file) : ScreenBatch(protocol, true), file_(file) {}
  bool write(const uint8_t* data, size_t n, std::string& why) override {
    if (std::fwrite(data, 1, n, file_) == n && std::fflush(file_) == 0) return true;
    why = "Cannot write the file";
    return false;
  }

 private:
  std::FILE* file_;
};

}  // namespace

void zmodem_upload(const std::vector<std::string>& paths) {
  LineForRun line(true);
  ScreenBatch io("ZMODEM", false);
  if (eight_bits(io)) zmodem_send(paths, io);
}

void zmodem_download(const std::string& directory) {
  LineForRun line(false);
  ScreenBatch io("ZMODEM", true, directory_or_current(directory));
  if (eight_bits(io)) zmodem_receive(io);
}

void ymodem_upload(const std::vector<std::string>& paths) {
  LineForRun line(true);
  ScreenBatch io("YMODEM", false);
  if (eight_bits(io)) ymodem_send(paths, io);
}

void ymodem_download(const std::string& directory) {
  LineForRun line(true);
  ScreenBatch io("YMODEM", true, directory_or_current(directory));
  if (eight_bits(io)) ymodem_receive(io);
}

void xmodem1k_upload(std::FILE* file) {
  LineForRun line(true);
  ScreenBatch io("XMODEM-1K", false);
  if (eight_bits(io)) xmodem1k_send(file, terminal::comm_state.transfer_file_name, io);
}

void xmodem1k_download(std::FILE* file) {
  LineForRun line(true);
  OneFile io("XMODEM-1K", file);
  if (eight_bits(io)) xmodem1k_receive(terminal::comm_state.transfer_file_name, io);
}

}  // namespace transfer
