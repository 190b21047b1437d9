// Any speed on a Linux tty, through termios2 and BOTHER: a speed of any value, not only the
// termios constants. Kept apart from <termios.h>, whose struct termios the kernel's headers
// that this needs would define again. Speeds in baud.
#pragma once

namespace platform::posix {

// Both directions at `baud`; false when the request itself failed (whether the device runs
// at that speed, speed_in_force tells).
bool set_exact_speed(int fd, int baud);
// The output speed in force, as the driver reports it; 0 when it cannot be read.
int speed_in_force(int fd);

}  // namespace platform::posix
