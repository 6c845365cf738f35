// A small XML 1.0 reader for the extended metadata block: it proves that a
// document is well-formed UTF-8 and gives its elements as a tree, enough
// for the metadata schema (metadata_schema.h) to be checked against it.
//
// It keeps what the schema needs and no more: element and attribute names
// as written (qualified names such as "xml:lang" are not resolved against
// namespace declarations), attribute values with their references
// replaced, and for each element whether it holds character data other
// than white space. Comments, processing instructions and a document type
// declaration without an internal subset are read and dropped. Only the
// five predefined entities and character references are known: the block
// carries no DTD that could declare more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace unwoff2 {

// Our limit, not the format's: elements nested deeper than this are refused,
// so that checking a hostile document needs no deep recursion.
inline constexpr uint32_t kMaxXmlDepth = 64;

struct XmlAttribute {
  std::string name;   // as written, prefix included ("xml:lang")
  std::string value;  // references replaced
};

struct XmlElement {
  std::string name;
  std::vector<XmlAttribute> attributes;  // in document order, names distinct
  std::vector<uint32_t> children;        // indices into XmlDocument::elements, in document order
  bool has_text = false;                 // holds character data (CDATA included) that is not all white space
};

struct XmlDocument {
  std::vector<XmlElement> elements;  // elements[0] is the root; every element follows its parent
};

struct XmlProblem {
  enum class Kind : uint8_t {
    Encoding,    // not UTF-8: another declared encoding, a UTF-16 byte order mark, or bytes that are not UTF-8
    WellFormed,  // not well-formed XML
    Unsupported  // well-formed, but beyond what this reader takes (an internal DTD subset, nesting past kMaxXmlDepth)
  };
  Kind kind;
  std::string message;
};

// Reads a whole document. A UTF-8 byte order mark is allowed.
Result<XmlDocument, XmlProblem> read_xml(std::string_view text);

}  // namespace unwoff2
