// The machine around the CPU: memory banks and ROM images, paging and ULA
// contention, the I/O ports and Next registers, the three models and their
// timing, the frame scheduler, snapshots and the RST 8 file services.
//
//   machine_power_on();           // once, after the display surface exists
//   for (;;) run_frame();         // one 50 Hz frame: interrupt, lines, samples, picture
//
// It defines the bus functions of cpu/bus.h. Renderers read `ram` directly by
// bank and offset; everything the CPU sees goes through mem_read/mem_write.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

// ---- memory ----------------------------------------------------------------
inline constexpr int BANK_SIZE = 16384;
inline constexpr int RAM_BANKS = 256;
inline constexpr int RAM_SIZE = BANK_SIZE * RAM_BANKS;  // 4 MB

// Bank n at offset n * BANK_SIZE. Bank 5 is the ULA screen (always at 0x4000),
// bank 2 is always at 0x8000, banks 8-10 / 11-13 hold Layer 2 and its shadow by
// default, bank 255 holds the 64 sprite patterns.
extern uint8_t ram[RAM_SIZE];
// Image 0: 128K editor ROM, 1: 128K BASIC ROM, 2: 48K ROM (also the Next's).
extern uint8_t rom_images[3 * BANK_SIZE];

extern int rom_base_image;  // image at 0x0000 is rom_base_image + rom_select
extern int rom_select;
extern int paged_bank;       // bank at 0xC000 (0-63)
extern int paged_bank_high;  // Next: port 0xDFFD bits 2-0, times 8
extern int paging_locked;
extern int layer2_control;   // port 0x123B: bit 0 write-over, 1 visible, 3 shadow, 7-6 section
extern int layer2_bank, layer2_offset;
extern int layer2_shadow_bank, layer2_shadow_offset;

inline constexpr int CONTENTION_TABLE_SIZE = 2 * 311 * 228 * 8 + 1024;
// Delays of at most 6 x 8 T-states, kept as bytes: the table is read once for
// every contended access, and at a quarter of the size of ints far more of it
// stays in the host's caches.
extern uint8_t contention_table[CONTENTION_TABLE_SIZE];

void charge_contention();
// Re-reads rom_base_image, rom_select and paged_bank into the address map; call
// after changing any of them.
void update_memory_map();
void build_contention_table(int multiplier);

// ---- ports -----------------------------------------------------------------
extern int border_colour;  // 0-7
extern int beeper_level;   // 0 or 0xFF
extern int nextreg_select;
extern int ula_transparent_index;  // 0-15
extern int layer2_scroll_x, layer2_scroll_y;
extern int sprite_slot, sprite_attr_pos, sprite_pattern_pos;
extern int sound_chip_select, sound_register;

// The machine's inputs, written by the host's thread while frames run.
// Row r is the half-row of port address bit 15 - r; bits 0-4 are keys, 0 = held.
extern std::atomic<int> keyboard_matrix[8];
// Mouse position in the 960 x 720 window's client pixels, and its buttons.
extern std::atomic<int> mouse_x, mouse_y, mouse_left, mouse_right;

void release_all_keys();

// ---- models and timing -----------------------------------------------------
extern int model_128k, model_next;
extern int speed_multiplier;  // 1, 2, 4 or 8: 3.5, 7, 14 or 28 MHz
extern int lines_per_frame, tstates_per_line;
extern int line_length, frame_length;

void set_machine_timing(int multiplier);
int machine_power_on();
void machine_reset();
void reset_frame_counter();

// ---- frames ----------------------------------------------------------------
inline constexpr int SAMPLES_PER_FRAME = 624;
extern int current_line;
extern int flash_counter;  // 32 down to 0, period 33 frames; FLASH inverts above 15
// tstates before the instruction at a breakpoint the frame stopped at; the
// debugger's stepping keeps it up to date for each step it runs.
extern int instruction_start_tstates;
void run_frame();

// ---- snapshots -------------------------------------------------------------
inline constexpr int SNAPSHOT_SIZE = 49179;
inline constexpr int SNAPSHOT_HEADER_SIZE = 27;
// Loads a 48K .SNA file; returns false (changing nothing) when it cannot be
// read or is shorter than SNAPSHOT_SIZE.
bool load_snapshot(const std::string& name);
void restore_snapshot_registers(const uint8_t* header);

// ---- ROM images ------------------------------------------------------------
// Reads the three images from the first folder that has each: `dir` (when not
// empty), roms/ beside the executable, then /usr/share/spectrum-roms. On failure
// returns false and puts a one-line message in `error`.
bool load_rom_images(const std::string& dir, std::string& error);

// ---- RST 8 file services ---------------------------------------------------
extern std::string mmc_root;  // host folder prefix, used character for character
void file_handles_free_all();

// ---- reading the screen ----------------------------------------------------
// The 24 lines of text on the ULA screen, read by matching each 8 x 8 cell (ink
// on paper or inverted) against the ROM's character set: "?" for a cell that
// matches nothing, trailing blanks dropped. For scripts and tests.
std::string screen_text();
