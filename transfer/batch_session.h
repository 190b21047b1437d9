// The program's side of a batch or streaming run (batch.h): the progress window it shows
// (columns 12-68, rows 9-16: file and its number, bytes and share, rate and times, a note, the
// final message), the names it stores received files under in the download directory, and
// the log's line on each. Screen positions from 1; window rows from 2 inside the frame.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "transfer/batch.h"

namespace transfer {

// Where a download puts the files a sender names: in `directory`, under the sender's name made
// local (sender_name.h), never over a file that is there (NAME.1, NAME.2, ... instead). Data
// goes to a scratch file beside it (".NAME.part") that takes the name only when the file is
// complete; a file not completed stays there, and a sender that asks to resume that name
// continues it.
class IncomingFiles {
 public:
  explicit IncomingFiles(std::filesystem::path directory) : directory_(std::move(directory)) {}
  ~IncomingFiles();
  IncomingFiles(const IncomingFiles&) = delete;
  IncomingFiles& operator=(const IncomingFiles&) = delete;

  BatchIo::Accept accept(const FileInfo& info, bool resume, uint64_t& offset, std::string& why);
  bool write(const uint8_t* data, size_t n, std::string& why);
  // Complete: the scratch file takes a free name (stored_name()); else it stays as it is.
  bool close(bool complete, std::string& why);

  // The current or last file's name in the directory: its final one once closed complete,
  // else the scratch file's.
  const std::string& stored_name() const { return stored_; }
  const std::string& local_name() const { return local_; }

  // The scratch name for a local name.
  static std::string scratch_name(const std::string& local) { return "." + local + ".part"; }

 private:
  std::filesystem::path directory_;
  std::FILE* file_ = nullptr;
  std::filesystem::path scratch_;
  std::string local_;   // the sender's name made local
  std::string stored_;
  bool has_time_ = false;
  int64_t mtime_ = 0;
};

// The progress window and the log line of one run, and a download's files.
class ScreenBatch : public BatchIo {
 public:
  // `protocol` as the title names it ("ZMODEM"); a download stores into `directory`.
  ScreenBatch(const char* protocol, bool download, std::filesystem::path directory = ".");
  ~ScreenBatch() override;
  ScreenBatch(const ScreenBatch&) = delete;
  ScreenBatch& operator=(const ScreenBatch&) = delete;

  void mode(const char* text) override;
  void file(int number, const std::string& name, const FileInfo& info) override;
  void bytes(uint64_t done) override;
  void note(const std::string& text) override;
  Accept accept(const FileInfo& info, bool resume, uint64_t& offset, std::string& why) override;
  bool write(const uint8_t* data, size_t n, std::string& why) override;
  bool close(bool complete, std::string& why) override;
  void finish(bool success, const std::string& why) override;

  bool succeeded() const { return success_; }

 private:
  void draw_bytes(bool now);
  void row(int r, const std::string& text);

  std::string protocol_;
  bool download_;
  IncomingFiles files_;
  bool open_ = false;
  int number_ = 0;
  bool has_size_ = false;
  uint64_t size_ = 0;
  uint64_t done_ = 0;
  uint64_t start_offset_ = 0;  // where a resumed file began this run
  bool first_count_ = false;   // the next count is the file's first
  int64_t file_started_us_ = 0;
  int64_t drawn_us_ = 0;
  bool success_ = false;
};

}  // namespace transfer
