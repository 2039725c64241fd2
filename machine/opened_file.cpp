// Files the user opens: read whole into memory first, then put into the machine.
#include "cpu/cpu.h"
#include "machine/machine.h"

#include <cstdio>

int slow_tape;

bool read_opened_file(const std::string& path, OpenedFile& file, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  file.name = path;
  file.data.clear();
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) file.data.insert(file.data.end(), chunk, chunk + got);
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

// For now only the 48K .SNA form: 49,179 bytes or more, of which the first
// 49,179 are the snapshot.
bool apply_opened_file(const OpenedFile& file, std::string& error) {
  if (file.data.size() < SNAPSHOT_SIZE) {
    error = file.name + ": not a snapshot this machine can load";
    return false;
  }
  load_snapshot_data(file.data.data());
  return true;
}

bool save_machine_file(const std::string& path, std::string& error) {
  error = path + ": saving snapshots is not available yet";
  return false;
}

bool tape_playing() { return false; }
void tape_play_stop() {}
