// The bus a CPU benchmark runs on; each benchmark program links one of the
// definitions (flat_bus.cpp, machine_shaped_bus.cpp), in its own translation
// unit, so that reaching it inline takes link-time optimisation as in the
// emulator itself.
#pragma once
#include <cstdint>
#include <vector>

void bus_load(int address, const std::vector<uint8_t>& bytes);
const char* bus_name();
