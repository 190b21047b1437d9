// Where a download is written: only ever a scratch file beside the named one (".NAME.part"),
// which takes the name when the engine says the transfer is complete (before its final
// message); a transfer that ends any other way leaves the named file as it was and keeps what
// arrived in the scratch file, for the window (or, when the program is ending, standard
// error) to say where. Every engine that receives uses one per file: the menu's and the
// script's downloads open it on the name the user gave; a batch engine opens one for each
// file on the name its sender gives, never replacing a file that is there (NAME.1, ...).
// Paths are as given, relative to the current directory.
//
// A name that is a symbolic link is followed, link by link, to the file it leads to, which
// gets the data (made there if it is not, the link left as it is). Refused: what is not a
// regular file, a file that may not be written, the program's own files (the open log, and
// the names the top reserves: phone.dir), and a file another download, of this program or
// another, is writing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// Two of why()'s texts, which the menu names in its message.
inline const std::string kReservedFile = "the program's own file";
inline const std::string kFileInUse = "another transfer has it open";

class FileTarget {
 public:
  // What a name that is taken already gets.
  enum class Existing {
    kReplace,  // the file is replaced once the transfer is complete (the user named it)
    // The sender named it: the name is taken only once the transfer is complete, and then
    // the first of NAME, NAME.1, ... NAME.999 that is free (no file that is there is
    // replaced, however it appeared meanwhile, nor one of the program's own made). Links are
    // not followed: a name that is a link is taken.
    kNumber,
  };
  enum class Outcome {
    kOpen,         // not finished yet
    kDone,         // complete: what arrived is under the name
    kEmpty,        // complete, with nothing in it: an old file kept as it was, or made empty
    kKept,         // not complete: what arrived is in kept(), the named file as it was
    kNothing,      // not complete, and nothing arrived: the named file as it was
    kLeftAside,    // complete, but it could not take the name: it is in kept()
  };

  FileTarget() = default;
  // A target still open (the run left because the program is ending): abandon(), and the note
  // saved for standard error (end_notes()).
  ~FileTarget();
  FileTarget(const FileTarget&) = delete;
  FileTarget& operator=(const FileTarget&) = delete;

  // False when the name is refused or no scratch file can be made beside it; the named file is
  // then untouched, and why() says why.
  bool open(const std::string& name, Existing existing = Existing::kReplace);
  // Continues what an earlier transfer of `name` (kNumber) kept in its first scratch file:
  // false when there is none, or another download is writing it. `offset` is how much of
  // the file it holds.
  bool resume(const std::string& name, int64_t& offset);
  const std::string& why() const { return why_; }
  std::FILE* file() const { return file_; }
  // The file the data goes to: the name given, where its links lead, or NAME.n.
  const std::filesystem::path& path() const { return target_; }
  // Cuts what has been written to `size` bytes (a batch sender that gives the file's length
  // sends whole blocks). False when it cannot.
  bool cut_to(int64_t size);

  // The transfer is complete: the file takes its name now. False when it did not (outcome()
  // says what became of it).
  bool complete();
  // The transfer ended any other way. What arrived stays in the scratch file (kKept), where a
  // sender-named file's later resume() finds it.
  void abandon();
  Outcome outcome() const { return outcome_; }
  // Where what arrived is when it did not take the name (kKept, kLeftAside).
  const std::filesystem::path& kept() const { return kept_; }
  // What became of the file, in a few words for the window; empty when it took its name.
  std::string note() const;

  // The last part of a name a sender gave, fit to be a file's name here (sender_name.h's
  // local_name). Empty when nothing of it is left.
  static std::string plain_name(std::string_view sender_name);

 private:
  bool refuse(const std::string& why);
  bool open_scratch();
  void close_scratch(bool keep);
  bool take_free_name(const std::filesystem::path& from);
  bool complete_numbered();

  std::FILE* file_ = nullptr;
  std::filesystem::path target_;
  std::filesystem::path scratch_;
  std::filesystem::path kept_;
  std::string why_;
  bool existed_ = false;
  bool write_failed_ = false;
  bool numbered_ = false;  // Existing::kNumber
  Outcome outcome_ = Outcome::kOpen;
};

// Names no download may replace besides the open log: the program's own files, which the
// top puts here (reset_transfer empties it).
inline std::vector<std::string> reserved_files;

// What targets left open when the program ended said about their files ("got.bin: what
// arrived is in .got.bin.part"), oldest first, for main() to write on standard error once
// the screen is gone. Taking them empties the list.
std::vector<std::string> take_end_notes();

}  // namespace transfer
