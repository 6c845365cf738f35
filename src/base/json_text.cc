/*
 * Builds JSON by appending to one string, with commas placed by a single flag, first_. Keys and
 * values call separate() before they write, and closing a container clears the flag, so whatever
 * follows it gets a comma. Nesting is not checked: the caller must pair the begin and end calls
 * and write a key before each object member's value.
 */
#include "base/json_text.h"

#include <charconv>

namespace unwoff2 {

void JsonText::separate() {
  if (!first_) text_ += ',';
  first_ = false;
}

JsonText& JsonText::begin_object() {
  separate();
  text_ += '{';
  first_ = true;
  return *this;
}

JsonText& JsonText::end_object() {
  text_ += '}';
  first_ = false;
  return *this;
}

JsonText& JsonText::begin_array() {
  separate();
  text_ += '[';
  first_ = true;
  return *this;
}

JsonText& JsonText::end_array() {
  text_ += ']';
  first_ = false;
  return *this;
}

// The name is written unescaped, so it must hold no character that JSON escapes.
JsonText& JsonText::key(std::string_view name) {
  separate();
  text_ += '"';
  text_ += name;
  text_ += "\":";
  first_ = true;  // the value that follows takes no comma
  return *this;
}

// One code point, escaped where JSON asks (quotation mark, reverse solidus,
// controls), as UTF-8 otherwise.
void JsonText::code_point(uint32_t c) {
  if (c == '"' || c == '\\') {
    text_ += '\\';
    text_ += static_cast<char>(c);
  } else if (c < 0x20) {
    static constexpr char kHex[] = "0123456789abcdef";
    text_ += "\\u00";
    text_ += kHex[c >> 4];
    text_ += kHex[c & 0xF];
  } else if (c < 0x80) {
    text_ += static_cast<char>(c);
  } else if (c < 0x800) {
    text_ += static_cast<char>(0xC0 | c >> 6);
    text_ += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text_ += static_cast<char>(0xE0 | c >> 12);
    text_ += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text_ += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text_ += static_cast<char>(0xF0 | c >> 18);
    text_ += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    text_ += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text_ += static_cast<char>(0x80 | (c & 0x3F));
  }
}

JsonText& JsonText::string(std::span<const uint8_t> utf8) {
  constexpr uint32_t kReplacement = 0xFFFD;
  separate();
  text_ += '"';
  // The WHATWG UTF-8 decoder: a sequence that goes wrong gives one U+FFFD
  // for what was read of it, and the byte that broke it is read again.
  uint32_t code = 0;
  int needed = 0, seen = 0;
  // Bounds for the next byte only; some lead bytes narrow them, and they widen again after it.
  uint8_t lower = 0x80, upper = 0xBF;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t b = utf8[i];
    if (needed == 0) {
      ++i;
      if (b < 0x80) {
        code_point(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        code = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // Refuses overlong forms after E0 and, below, surrogates after ED.
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        code = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        // Refuses overlong forms after F0 and, below, values past U+10FFFF after F4.
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        code = b & 0x07;
      } else {
        code_point(kReplacement);
      }
      continue;
    }
    if (b < lower || b > upper) {
      code = 0;
      // With needed at zero, the second reading of b advances i, so the loop ends. E2 82 41 gives
      // one U+FFFD, then "A".
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      code_point(kReplacement);
      continue;  // b is read again
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    // E2 82 AC goes 0x2, 0x82, 0x20AC.
    code = code << 6 | (b & 0x3F);
    if (++seen == needed) {
      code_point(code);
      code = 0;
      needed = seen = 0;
    }
  }
  // The input ended inside a sequence.
  if (needed != 0) code_point(kReplacement);
  text_ += '"';
  return *this;
}

JsonText& JsonText::string(std::string_view utf8) {
  return string(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()));
}

JsonText& JsonText::tag(Tag t) {
  separate();
  text_ += '"';
  // Each byte counts as a code point, not as UTF-8: 0xA9 is written as C2 A9.
  for (uint8_t b : t.bytes) code_point(b);
  text_ += '"';
  return *this;
}

JsonText& JsonText::number(uint64_t n) {
  separate();
  // The largest uint64_t has 20 digits, so to_chars cannot run out of room.
  char digits[20];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
  text_.append(digits, r.ptr);
  return *this;
}

JsonText& JsonText::boolean(bool b) {
  separate();
  text_ += b ? "true" : "false";
  return *this;
}

}  // namespace unwoff2
