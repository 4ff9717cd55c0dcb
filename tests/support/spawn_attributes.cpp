/*
 * Fills the posix_spawn attributes that give a child default signal handling and, on request, a
 * new process group.
 */
#include "support/spawn_attributes.h"

#include <signal.h>

SpawnAttributes::SpawnAttributes(bool own_group) {
  posix_spawnattr_init(&attributes_);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes_, &all);
  posix_spawnattr_setsigmask(&attributes_, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (own_group) {
    // Group 0 stands for the child's own process id.
    posix_spawnattr_setpgroup(&attributes_, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  // The values set above take effect only through their flags.
  posix_spawnattr_setflags(&attributes_, flags);
}
