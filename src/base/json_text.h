// JSON text, written once in the core so that every face of the module
// (the Node-API binding, the WebAssembly module) hands over the same text
// for the same structured result. Strings are given as bytes, meant as
// UTF-8: what is not UTF-8 is written as U+FFFD, one for each maximal
// subpart of an ill-formed sequence (the WHATWG decoder's rule, which
// Node.js's Buffer.toString follows), so that the text is always valid
// UTF-8 and both faces make the same string of it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/tag.h"

namespace unwoff2 {

class JsonText {
 public:
  // Containers and keys. Commas between members and elements are written
  // by the writer.
  JsonText& begin_object();
  JsonText& end_object();
  JsonText& begin_array();
  JsonText& end_array();
  JsonText& key(std::string_view name);  // an ASCII name, written as it is

  // Values.
  JsonText& string(std::span<const uint8_t> utf8);
  JsonText& string(std::string_view utf8);
  // A tag as four characters, each byte its own code point (U+0000 to
  // U+00FF), as tags are written in JavaScript strings.
  JsonText& tag(Tag t);
  JsonText& number(uint64_t n);
  JsonText& boolean(bool b);

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  void separate();
  void code_point(uint32_t c);

  std::string text_;
  bool first_ = true;  // nothing written yet in the innermost container
};

}  // namespace unwoff2
