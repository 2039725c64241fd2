// RST 8 file services (placeholder until the services are built).
#include "cpu/bus.h"
#include "machine/machine.h"

int mmc_enabled;
std::string mmc_root;

void file_services_dispatch() {}
void file_handles_free_all() {}
