#include "platform/posix/line_speed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform::posix {

bool set_exact_speed(int fd, int baud) {
  if (baud <= 0) return false;
  termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  // The input speed follows the output's: CIBAUD cleared means "the same".
  t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER;
  t.c_ospeed = speed_t(baud);
  t.c_ispeed = speed_t(baud);
  return ioctl(fd, TCSETS2, &t) == 0;
}

int speed_in_force(int fd) {
  termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return 0;
  return int(t.c_ospeed);
}

}  // namespace platform::posix
