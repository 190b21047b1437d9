#include "transfer/commands.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/keys.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "terminal/terminal_window.h"
#include "transfer/file_target.h"
#include "transfer/protocols.h"
#include "transfer/upload_names.h"
#include "ui/error_box.h"
#include "ui/form.h"
#include "ui/window.h"

namespace transfer {

namespace {

constexpr int kNameLength = 64;
static_assert(sizeof terminal::CommState::transfer_file_name == kNameLength + 1);
constexpr char kNameTemplate[] =
    "________________________________________________________________";
static_assert(sizeof kNameTemplate == kNameLength + 1);

// The protocol the hook chooses (0 without one), or kNoChoice after an Esc; a number out of
// range is ASCII.
constexpr int kNoChoice = -1;
int chosen_protocol() {
  auto hook = terminal::comm_state.protocol_hook;
  const int p = hook ? hook() : 0;
  if (p == kNoChoice) return p;
  return p >= 0 && p < kProtocolCount ? p : 0;
}

// Clears the transfer's line-state slot on every way out, closing the file when it owns it.
class TransferFileSlot {
 public:
  TransferFileSlot(std::FILE*& slot, bool owns) : slot_(slot), owns_(owns) {}
  ~TransferFileSlot() {
    if (owns_ && slot_) std::fclose(slot_);
    slot_ = nullptr;
  }
  TransferFileSlot(const TransferFileSlot&) = delete;
  TransferFileSlot& operator=(const TransferFileSlot&) = delete;

 private:
  std::FILE*& slot_;
  bool owns_;
};

// A batch protocol's upload: the files the field names (several, or a pattern), each checked
// before the run begins, so that a name mistyped is told before anything is sent.
void batch_upload(int protocol, const char* text) {
  std::vector<std::string> paths;
  std::string why;
  if (!expand_upload_names(text, paths, why)) {
    ui::show_error(why.c_str());
    return;
  }
  for (const std::string& p : paths) {
    std::FILE* f = platform::open_regular_file(p.c_str(), "rb");
    if (!f) {
      why = "Cannot open file " + p;
      if (why.size() > 76) why.resize(76);
      ui::show_error(why.c_str());
      return;
    }
    std::fclose(f);
  }
  kProtocols[protocol].batch_upload(paths);
}

// Whether the field is for a batch download only: empty (the current directory, or the one
// the command line gave) or an existing directory.
bool names_a_directory(const char* text) {
  std::error_code ec;
  return !*text || std::filesystem::is_directory(text, ec);
}

// A batch protocol's download into the directory, with the menu's time-out.
void batch_download(int protocol, const char* text) {
  serial::CommParams& p = serial::comm_params;
  const int kept_timeout = p.timeout_seconds;
  p.timeout_seconds = kMenuDownloadTimeout;
  kProtocols[protocol].batch_download(*text ? text : transfer_options.download_directory);
  p.timeout_seconds = kept_timeout;
}

}  // namespace

int ask_transfer_file(const char* title) {
  char* name = terminal::comm_state.transfer_file_name;
  std::memset(name, ' ', kNameLength);  // the field's whole length, whatever was there
  name[kNameLength] = '\0';
  ui::open_window(1, ui::screen_rows() - 2, ui::screen_columns(), ui::screen_rows(), 15, 0, 1);
  ui::put_window_title(title);
  ui::put_text_at(3, 2, "File name:");
  ui::Field form[2];
  form[0].row = 2;
  form[0].column = 14;
  form[0].buffer = name;
  form[0].template_text = kNameTemplate;
  const int key = ui::run_form(form, 1, 1);
  ui::close_window();
  int n = int(std::strlen(name));
  while (n > 0 && name[n - 1] == ' ') name[--n] = '\0';
  return key;
}

int cmd_upload(int, int) {
  terminal::CommState& s = terminal::comm_state;
  if (!s.connected) {
    ui::show_error("Not connected");
    return 0;
  }
  if (ask_transfer_file(" Upload what file? ") == keys::kEsc) return 1;
  // Regular files only: a directory would read as an error that must not pass for an empty
  // file, a FIFO would stall the program.
  s.upload_file = platform::open_regular_file(s.transfer_file_name, "rb");
  if (!s.upload_file) {
    // Several names, or a pattern, are for a batch protocol.
    const char* name = s.transfer_file_name;
    if (std::strchr(name, ' ') || is_pattern(name)) {
      terminal::show_status_line();
      const int protocol = chosen_protocol();
      if (protocol == kNoChoice) return 1;
      if (is_batch_protocol(protocol)) {
        batch_upload(protocol, name);
        return 1;
      }
    }
    ui::show_error("Cannot open file");
    return 1;
  }
  TransferFileSlot slot(s.upload_file, true);
  terminal::show_status_line();
  const int protocol = chosen_protocol();
  if (protocol == kNoChoice) return 1;
  if (is_batch_protocol(protocol)) {
    std::fclose(s.upload_file);
    s.upload_file = nullptr;
    batch_upload(protocol, s.transfer_file_name);
    return 1;
  }
  kProtocols[protocol].upload(s.upload_file);
  return 1;
}

int cmd_download(int, int) {
  terminal::CommState& s = terminal::comm_state;
  if (!s.connected) {
    ui::show_error("Not connected");
    return 0;
  }
  if (ask_transfer_file(" Download what file? ") == keys::kEsc) return 1;
  if (names_a_directory(s.transfer_file_name)) {
    terminal::show_status_line();
    const int protocol = chosen_protocol();
    if (is_batch_protocol(protocol))
      batch_download(protocol, s.transfer_file_name);
    else if (protocol != kNoChoice)
      ui::show_error("Cannot open file");
    return 1;
  }
  FileTarget target;
  if (!target.open(s.transfer_file_name)) {
    // The refusals a user would not guess are named.
    const std::string& why = target.why();
    const bool named = why == kReservedFile || why == kFileInUse;
    ui::show_error(named ? ("Cannot open file: " + why).c_str() : "Cannot open file");
    return 1;
  }
  TransferFileSlot slot(s.download_file, false);  // the target owns the file
  s.download_file = target.file();
  terminal::show_status_line();
  const int protocol = chosen_protocol();
  if (protocol == kNoChoice) return 1;  // the target goes with nothing in it
  if (is_batch_protocol(protocol)) {
    // The sender names the files: they go into a directory, which this name is not.
    ui::show_error("A batch download takes a directory");
    return 1;
  }
  serial::CommParams& p = serial::comm_params;
  const int kept_timeout = p.timeout_seconds;
  p.timeout_seconds = kMenuDownloadTimeout;
  kProtocols[protocol].download(target);
  p.timeout_seconds = kept_timeout;
  s.download_file = nullptr;
  target.abandon();  // for an engine that did neither
  if (target.outcome() == FileTarget::Outcome::kLeftAside) {
    // The box holds a line of the screen's width at most.
    std::string text = "Cannot write file; it is in " + target.kept().string();
    if (text.size() > 76) text.resize(76);
    ui::show_error(text.c_str());
  }
  return 1;
}

void script_upload(const char* name, int protocol) {
  if (is_batch_protocol(protocol)) {
    std::vector<std::string> paths;
    std::string why;
    if (expand_upload_names(name, paths, why)) kProtocols[protocol].batch_upload(paths);
    return;
  }
  std::FILE* f = platform::open_regular_file(name, "rb");
  if (!f) return;
  if (protocol >= 0 && protocol < kProtocolCount) kProtocols[protocol].upload(f);
  std::fclose(f);
}

void script_download(const char* name, int protocol) {
  if (is_batch_protocol(protocol)) {
    if (names_a_directory(name))
      kProtocols[protocol].batch_download(*name ? name : transfer_options.download_directory);
    return;
  }
  FileTarget target;
  if (!target.open(name)) return;
  if (protocol >= 0 && protocol < kProtocolCount) kProtocols[protocol].download(target);
  target.abandon();
}

}  // namespace transfer
