// What the table data can add to the output at most.
#pragma once

#include <cstdint>
#include <span>

#include "woff2/table_directory.h"

namespace unwoff2 {

// From what the directory and the block prove; write_tables reserves it
// once, so that the table data are never moved.
uint64_t tables_size_bound(std::span<const TableDirectoryEntry> entries, std::span<const uint8_t> block);

}  // namespace unwoff2
