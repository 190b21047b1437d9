// Where a download is written: a scratch file beside the named one, which takes the name when
// the engine says the transfer is complete (before its final message). Only regular files are
// written (platform/files.h). Every engine that receives uses one per file: the menu's and the
// script's downloads open it on the name the user gave; a batch engine opens one for each file
// on the name its sender gives, never replacing a file that is there (NAME.1, NAME.2, ...).
// Paths are as given, relative to the current directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace transfer {

class FileTarget {
 public:
  // What a name that is taken already gets.
  enum class Existing {
    kReplace,  // the file is replaced, its permissions kept (the user named it)
    // The sender named it: nothing is made under the name before the transfer is complete,
    // and then it takes the first of NAME, NAME.1, ... NAME.999 that is free (no file that
    // is there is replaced, however it appeared meanwhile). Links are not followed.
    kNumber,
  };
  enum class Outcome {
    kOpen,         // not finished yet
    kDone,         // what arrived is under the name (or nothing arrived and the old file stays)
    kWriteFailed,  // a write failed while the engine ran (it has said so); the old file stays
    kNotKept,      // the last writes failed, which no one has said yet
    kLeftAside,    // what arrived could not take the name: it stays in kept()
  };

  FileTarget() = default;
  ~FileTarget();  // a target still open (the run left by the program's end): abandon()
  FileTarget(const FileTarget&) = delete;
  FileTarget& operator=(const FileTarget&) = delete;

  // False when the name cannot be created or written (a directory, a device or FIFO, no
  // permission, an empty name, no free number). An absent file is created empty here, as a
  // plain download would create it (not for kNumber).
  bool open(const std::string& name, Existing existing = Existing::kReplace);
  // Continues what an earlier transfer of `name` (kNumber) left aside: false when there is
  // nothing. `offset` is how much of the file it holds.
  bool resume(const std::string& name, int64_t& offset);
  // The file itself written from its start, emptied now: the script's download.
  bool open_in_place(const std::string& name);
  std::FILE* file() const { return file_; }
  // The name the file takes: the one given, a link's target, or NAME.n.
  const std::filesystem::path& path() const { return target_; }
  // Cuts what has been written to `size` bytes (a batch sender that gives the file's length
  // sends whole blocks). False when it cannot.
  bool cut_to(int64_t size);

  // The transfer is complete: the file takes its name now. False when it did not (outcome()
  // says why).
  bool complete();
  // The transfer ended any other way. A sender-named file (kNumber) does not take its name:
  // what arrived stays under the scratch name (kept(), outcome kLeftAside) for a later
  // resume; when nothing arrived nothing stays.
  void abandon();
  Outcome outcome() const { return outcome_; }
  // Where what arrived stays when it did not take the name (kLeftAside).
  const std::filesystem::path& kept() const { return kept_; }

  // The last part of a name a sender gave, fit to be a file's name here (sender_name.h's
  // local_name). Empty when nothing of it is left.
  static std::string plain_name(std::string_view sender_name);

 private:
  void finish(bool complete);
  bool take_free_name();

  std::FILE* file_ = nullptr;
  std::filesystem::path target_;
  std::filesystem::path scratch_;  // empty: the target itself is being written
  std::filesystem::path kept_;
  bool existed_ = false;
  bool numbered_ = false;  // Existing::kNumber
  Outcome outcome_ = Outcome::kOpen;
};

}  // namespace transfer
