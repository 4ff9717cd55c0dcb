#pragma once

#include <spawn.h>

// posix_spawn attributes for a program that tests and benchmarks start: every
// signal back to its default and none blocked, whatever this process set;
// with own_group, in a process group of its own.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool own_group);
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};
