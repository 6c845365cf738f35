/*
 * Builds the message shown, in a copy that leaves text_ without the prefix.
 */
#include "lib/decode_error.h"

namespace unwoff2 {

std::string DecodeError::display_text() const {
  if (variant_ == Variant::Invalid) return text_;
  std::string s(error_text::kUnsupportedPrefix);
  s += text_;
  return s;
}

}  // namespace unwoff2
