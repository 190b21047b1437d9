#include "platform/posix/terminal_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/posix/fd_io.h"
#include "platform/posix/posix_line.h"

namespace platform::posix {

namespace {

// Asked to end: the host's next wait sees it and ends in order. SIGQUIT too: it comes from
// outside (the terminal is raw, so no key sends it), and dying of it at once would lose the
// editor's unsaved text, which the orderly end keeps.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Fatal: restore, clean up, then let the signal kill us (and dump core) as it would have.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The other signals whose default action ends the process (the real-time ones are added at
// install, their numbers being the C library's): taken the crash way too, so that nothing
// leaves the terminal raw or the lock behind. SIGPIPE is ignored and SIGALRM is the watchdog
// (see install); a signal the program was started with ignored stays ignored.
constexpr int kOtherFatalSignals[] = {
    SIGXFSZ, SIGXCPU, SIGSYS, SIGTRAP, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
// If the orderly end has not happened this long after an end signal (the program is stuck
// outside every wait point, or its shut-down is), the watchdog ends the process the crash
// way; the terminal is back within half a second either way.
constexpr long kWatchdogUs = 400'000;

void arm_watchdog(long us) {
  itimerval t{};
  t.it_value.tv_sec = us / 1'000'000;
  t.it_value.tv_usec = us % 1'000'000;
  setitimer(ITIMER_REAL, &t, nullptr);
}

constexpr char kWakeResize = 'w';
constexpr char kWakeEnd = 'e';
constexpr char kWakeStop = 's';
constexpr char kWakeContinue = 'c';

std::atomic<bool> g_installed{false};
volatile sig_atomic_t g_end_signal = 0;
int g_pipe[2] = {-1, -1};
int g_tty_fd = -1;
bool g_have_termios = false;
termios g_termios;
char g_reset[512];
size_t g_reset_len = 0;
std::atomic<PosixLine*> g_lines[TerminalGuard::kLines];

// Old dispositions by signal number, put back on uninstall for those that were changed.
struct sigaction g_old[NSIG];
bool g_changed[NSIG];
stack_t g_old_stack;
// A stack for the crash handler, so a stack overflow can still restore the terminal.
alignas(16) char g_alt_stack[64 * 1024];

void wake(char why) {
  const int saved = errno;
  if (g_pipe[1] >= 0) (void)!::write(g_pipe[1], &why, 1);  // a full pipe already wakes us
  errno = saved;
}

void on_end(int sig) {
  if (g_end_signal == 0) {
    g_end_signal = sig;
    arm_watchdog(kWatchdogUs);
  }
  wake(kWakeEnd);
}

void on_resize(int) { wake(kWakeResize); }
void on_stop(int) { wake(kWakeStop); }
void on_continue(int) { wake(kWakeContinue); }

void on_watchdog(int) {
  if (g_end_signal == 0) return;  // not our alarm
  TerminalGuard::restore_terminal();
  TerminalGuard::cleanup_lines();
  _exit(128 + g_end_signal);
}

void on_crash(int sig) {
  TerminalGuard::restore_terminal();
  TerminalGuard::cleanup_lines();
  // SA_RESETHAND has put the default action back and SA_NODEFER leaves the signal
  // unblocked: raising it again ends the process as the signal would have.
  raise(sig);
}

// Installs `handler`, keeping the old disposition to put back; `only_if_default` leaves a
// signal that is ignored or handled already (by whoever started us) as it is.
bool set_handler(int sig, void (*handler)(int), int flags, bool only_if_default = false) {
  if (sig <= 0 || sig >= NSIG) return false;
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) != 0) return false;
  if (only_if_default && old.sa_handler != SIG_DFL) return false;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  if (sigaction(sig, &sa, nullptr) != 0) return false;
  if (!g_changed[sig]) g_old[sig] = old;
  g_changed[sig] = true;
  return true;
}

}  // namespace

bool TerminalGuard::install(int tty_fd, std::string& error) {
  if (installed_) return true;
  bool expected = false;
  if (!g_installed.compare_exchange_strong(expected, true)) {
    error = "the terminal is already in use by this program";
    return false;
  }
  if (pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot make the signal pipe: ") + std::strerror(errno);
    g_installed = false;
    return false;
  }
  g_tty_fd = tty_fd;
  g_have_termios = tcgetattr(tty_fd, &g_termios) == 0;
  g_reset_len = 0;
  g_end_signal = 0;
  for (auto& line : g_lines) line = nullptr;

  stack_t stack;
  stack.ss_sp = g_alt_stack;
  stack.ss_size = sizeof g_alt_stack;
  stack.ss_flags = 0;
  sigaltstack(&stack, &g_old_stack);

  // SA_RESTART is left off: the host's ppoll must come back on a signal anyway.
  for (int sig : kEndSignals) set_handler(sig, &on_end, 0);
  for (int sig : kCrashSignals) set_handler(sig, &on_crash, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
  for (int sig : kOtherFatalSignals)
    set_handler(sig, &on_crash, SA_RESETHAND | SA_NODEFER | SA_ONSTACK, true);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    set_handler(sig, &on_crash, SA_RESETHAND | SA_NODEFER | SA_ONSTACK, true);
  set_handler(SIGWINCH, &on_resize, SA_RESTART);
  // Ctrl-Z is a key in raw mode; a SIGTSTP sent from outside suspends in order: the host
  // gives the terminal back before it stops, and redraws when continued.
  set_handler(SIGTSTP, &on_stop, SA_RESTART);
  set_handler(SIGCONT, &on_continue, SA_RESTART);
  set_handler(SIGALRM, &on_watchdog, 0);
  set_handler(SIGPIPE, SIG_IGN, 0);  // a line's peer going away is an error return, not a death
  installed_ = true;
  return true;
}

void TerminalGuard::uninstall() {
  if (!installed_) return;
  if (g_end_signal != 0) arm_watchdog(0);
  for (int sig = 1; sig < NSIG; ++sig)
    if (g_changed[sig]) {
      sigaction(sig, &g_old[sig], nullptr);
      g_changed[sig] = false;
    }
  sigaltstack(&g_old_stack, nullptr);
  for (auto& line : g_lines) line = nullptr;
  g_reset_len = 0;
  g_have_termios = false;
  g_tty_fd = -1;
  g_end_signal = 0;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  installed_ = false;
  g_installed = false;
}

void TerminalGuard::set_crash_reset(std::string_view bytes) {
  // Withdrawn first, so a crash in between writes nothing rather than half a string.
  g_reset_len = 0;
  const size_t n = std::min(bytes.size(), sizeof g_reset);
  std::memcpy(g_reset, bytes.data(), n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_reset_len = n;
}

void TerminalGuard::set_line(int index, PosixLine* line) {
  if (index >= 0 && index < kLines) g_lines[index] = line;
}

void TerminalGuard::cleanup_lines() {
  for (auto& slot : g_lines)
    if (PosixLine* line = slot.exchange(nullptr)) line->emergency_cleanup();
}

void TerminalGuard::restore_terminal() {
  if (g_tty_fd < 0) return;
  if (g_reset_len > 0) write_all(g_tty_fd, g_reset, g_reset_len);
  if (g_have_termios) tcsetattr(g_tty_fd, TCSANOW, &g_termios);
}

int TerminalGuard::wake_fd() const { return g_pipe[0]; }

TerminalGuard::Wakes TerminalGuard::drain() {
  Wakes wakes;
  char buf[64];
  for (;;) {
    const ssize_t n = ::read(g_pipe[0], buf, sizeof buf);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        wakes.resized |= buf[i] == kWakeResize;
        wakes.stop |= buf[i] == kWakeStop;
        wakes.resumed |= buf[i] == kWakeContinue;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return wakes;
  }
}

int TerminalGuard::end_signal() { return g_end_signal; }

}  // namespace platform::posix
