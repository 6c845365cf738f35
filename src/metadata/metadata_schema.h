// The extended metadata's XML, checked as the WOFF formats define it:
// well-formed, encoded in UTF-8, and matching the metadata schema (the
// elements, attributes and content that it allows). The same checks serve
// validation, which reports them, and encoding, which refuses metadata
// that fails them.
#pragma once

#include <string_view>

#include "base/problem.h"

namespace unwoff2 {

// Every problem of one metadata document, none fatal (user agents ignore
// invalid metadata). A document that is not well-formed, or not UTF-8, has
// that one problem only: nothing of its structure can be trusted.
Problems check_metadata_xml(std::string_view xml);

}  // namespace unwoff2
