// ROM images come from files: an original image where one is present, else the
// free OpenSE BASIC images that Debian's opense-basic package installs.
#include "machine/machine.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct RomChoice {
  int image;
  const char* original;
  const char* fallback;
};

// Image 0 is the 128K editor ROM, 1 the 128K BASIC ROM, 2 the 48K ROM.
constexpr RomChoice rom_choices[] = {
    {0, "128-0.rom", "opense-stub.rom"},
    {1, "128-1.rom", "opense.rom"},
    {2, "48.rom", "opense.rom"},
};

std::vector<fs::path> rom_folders(const std::string& dir) {
  std::vector<fs::path> folders;
  if (!dir.empty()) folders.emplace_back(dir);
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) folders.push_back(exe.parent_path() / "roms");
  folders.emplace_back("/usr/share/spectrum-roms");
  return folders;
}

std::string folder_list(const std::vector<fs::path>& folders) {
  std::string list;
  for (const auto& f : folders) {
    if (!list.empty()) list += ", ";
    list += f.string();
  }
  return list;
}

bool read_rom(const fs::path& path, uint8_t* image, std::string& error) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size != BANK_SIZE) {
    error = "ROM image " + path.string() + " is not " + std::to_string(BANK_SIZE) + " bytes";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  const bool ok = f && std::fread(image, 1, BANK_SIZE, f) == BANK_SIZE;
  if (f) std::fclose(f);
  if (!ok) error = "cannot read ROM image " + path.string();
  return ok;
}

}  // namespace

bool rom_folder_exists(const std::string& dir) {
  std::error_code ec;
  return !dir.empty() && fs::is_directory(dir, ec);
}

bool load_rom_images(const std::string& dir, std::string& error) {
  const auto folders = rom_folders(dir);
  std::memset(rom_images, 0, sizeof rom_images);
  for (const RomChoice& choice : rom_choices) {
    // The 48K runs on image 2, the 128K on images 0 and 1; the Next has the ROMs
    // of the timing it runs with. The others are read when present, for their font.
    const bool needed = (choice.image == 2) ? !model_128k : model_128k;
    fs::path found;
    for (const char* name : {choice.original, choice.fallback}) {
      for (const auto& folder : folders) {
        std::error_code ec;
        if (fs::exists(folder / name, ec)) {
          found = folder / name;
          break;
        }
      }
      if (!found.empty()) break;
    }
    if (found.empty()) {
      if (!needed) continue;
      error = std::string("ROM image ") + choice.original + " (or " + choice.fallback +
              ") not found in " + folder_list(folders);
      return false;
    }
    uint8_t* image = rom_images + choice.image * BANK_SIZE;
    if (!read_rom(found, image, error)) {
      if (needed) return false;
      std::memset(image, 0, BANK_SIZE);
    }
  }
  error.clear();
  return true;
}
