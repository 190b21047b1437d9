// The program's side of a batch or streaming run (batch.h), over the pieces every engine
// uses: the run and its progress window (engine.h; the file's name on the block row, notes on
// the tries row, the figures where the window keeps them), and for a download one file target
// a file (file_target.h), sender-named in the download directory or the one the user named,
// with a line in the log for each file stored.
#pragma once

#include <filesystem>
#include <string>

#include "transfer/batch.h"
#include "transfer/engine.h"
#include "transfer/file_target.h"

namespace transfer {

class ScreenBatch : public BatchIo {
 public:
  // `protocol` as the title names it ("ZMODEM"); `modes` the texts mode() may be given, for
  // a title that is as long in each. A batch download stores into `directory`.
  ScreenBatch(const char* protocol, bool download, std::filesystem::path directory = ".");
  // A single-file download into the target the user named.
  ScreenBatch(const char* protocol, FileTarget& target);
  ScreenBatch(const ScreenBatch&) = delete;
  ScreenBatch& operator=(const ScreenBatch&) = delete;

  bool refused() const { return run_.refused(); }

  void mode(const char* text) override;
  void file(int number, const std::string& name, const FileInfo& info) override;
  void bytes(uint64_t done) override;
  void note(const std::string& text) override;
  Accept accept(const FileInfo& info, bool resume, uint64_t& offset, std::string& why) override;
  bool write(const uint8_t* data, size_t n, std::string& why) override;
  bool close(bool complete, std::string& why) override;
  void finish(bool success, const std::string& why) override;

 private:
  void show(bool now);

  std::string base_;  // "ZMODEM Download"
  EngineRun run_;
  bool download_;
  std::filesystem::path directory_;
  FileTarget own_;
  FileTarget* target_;
  std::string local_;  // the current file's name as stored, before its number
  ProgressWindow::Figures figures_;
  bool clock_started_ = false;
  bool final_shown_ = false;
  bool has_time_ = false;
  int64_t mtime_ = 0;
  int64_t drawn_us_ = 0;
};

}  // namespace transfer
