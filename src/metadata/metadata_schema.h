// The extended metadata's XML, checked as the WOFF formats define it:
// well-formed, encoded in UTF-8, and matching the metadata schema (the
// elements, attributes and content that it allows). The same checks serve
// validation, which reports them, and encoding, which refuses metadata
// that fails them.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/problem.h"

namespace unwoff2 {

// The most problems of the schema that one document's list holds. A
// document can break the schema in every few bytes (an element that is
// not allowed, over and over); past this many, the rest are one problem
// that counts them, so that the list costs no more than the document.
inline constexpr size_t kMaxMetadataProblems = 100;

// Every problem of one metadata document, none fatal (user agents ignore
// invalid metadata), at most kMaxMetadataProblems of them listed and then
// one that counts the rest. A document that is not well-formed, or not
// UTF-8, has that one problem only: nothing of its structure can be
// trusted.
Problems check_metadata_xml(std::string_view xml);

}  // namespace unwoff2
