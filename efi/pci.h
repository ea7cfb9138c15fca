#pragma once

// Stops devices behind PCI bridges from reaching memory, so that none can write into the kernel
// before it has set up its own protection. Problems are reported and otherwise passed over.
void disable_pci_bus_mastering();
