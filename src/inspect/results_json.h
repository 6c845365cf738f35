// The structured results of inspect and validate as JSON text, which both
// faces of the module hand to the package's JavaScript as it is (a value
// that refers to the input, the private data block, is written as its
// offset and length: the header's privOffset and privLength).
#pragma once

#include <optional>
#include <string>

#include "base/problem.h"
#include "inspect/file_info.h"

namespace unwoff2 {

// inspect's value: the file's format, flavor and header fields, its tables
// in file order, its fonts (each with its flavor and the indices of its
// tables, in its own order), and the metadata's XML where there is one.
std::string inspect_json(const FileInfo& info, const std::optional<std::string>& metadata);

// validate's value: { valid, problems }, valid when there is no problem.
std::string problems_json(const Problems& problems);

}  // namespace unwoff2
