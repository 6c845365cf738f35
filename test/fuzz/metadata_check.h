// What the metadata checks must satisfy on any bytes: the XML reader's tree
// is well formed as a tree (the root first, every element after its
// parent, names present, attribute names distinct), and the checks'
// problems are never fatal, are bounded in number, and are one problem
// only when the document cannot be read. Used by the metadata fuzz target
// and the replay of kept inputs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/metadata_schema.h"
#include "metadata/xml_document.h"

namespace unwoff2::fuzz {

// Returns the first violation, or nullptr.
inline const char* check_metadata(std::string_view xml) {
  const Result<XmlDocument, XmlProblem> document = read_xml(xml);
  if (document) {
    const std::vector<XmlElement>& elements = document->elements;
    if (elements.empty()) return "a document read without a root element";
    std::vector<bool> has_parent(elements.size(), false);
    for (size_t i = 0; i < elements.size(); ++i) {
      if (elements[i].name.empty()) return "an element without a name";
      for (uint32_t child : elements[i].children) {
        if (child <= i || child >= elements.size()) return "a child that does not follow its parent in the list";
        if (has_parent[child]) return "an element with two parents";
        has_parent[child] = true;
      }
      std::vector<std::string_view> names;
      for (const XmlAttribute& a : elements[i].attributes) names.push_back(a.name);
      std::sort(names.begin(), names.end());
      if (std::adjacent_find(names.begin(), names.end()) != names.end()) return "an attribute named twice";
    }
    for (size_t i = 1; i < elements.size(); ++i) {
      if (!has_parent[i]) return "an element other than the root without a parent";
    }
  } else if (document.error().message.empty()) {
    return "a refusal without a message";
  }

  const Problems problems = check_metadata_xml(xml);
  if (problems.size() > kMaxMetadataProblems + 1) return "more problems listed than the bound";
  if (!document && problems.size() != 1) return "a document that cannot be read has other than one problem";
  for (const Problem& p : problems) {
    if (p.fatal) return "a metadata problem marked fatal";
    if (p.code.empty() || p.message.empty()) return "a problem without a code or a message";
  }
  return nullptr;
}

}  // namespace unwoff2::fuzz
