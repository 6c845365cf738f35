// DecodeError: the one failure value of the decoder.
//
// Every stage reports its failures as a small reason of its own and turns it
// into a DecodeError where it hands it back; only the variant and the text
// survive. Texts are fixed English phrases without a final full stop.
#pragma once

#include <string>
#include <string_view>

namespace unwoff2 {

class DecodeError {
 public:
  enum class Variant : unsigned char {
    Invalid,      // the input is not a WOFF2 file that the decoder accepts
    Unsupported,  // the input uses a WOFF2 feature that the decoder does not implement
  };

  static DecodeError invalid(std::string_view text) { return DecodeError(Variant::Invalid, text); }
  // `feature` is a static feature name such as "transformed hmtx table".
  static DecodeError unsupported(std::string_view feature) {
    return DecodeError(Variant::Unsupported, feature);
  }

  Variant variant() const { return variant_; }
  // The reason for Invalid, the feature name for Unsupported.
  const std::string& text() const { return text_; }
  // What the caller sees: the text, or "Unsupported feature: " and the feature name.
  std::string display_text() const;

 private:
  DecodeError(Variant v, std::string_view text) : variant_(v), text_(text) {}

  Variant variant_;
  std::string text_;
};

// Texts of the failures that are built as a DecodeError directly, without a
// stage reason of their own.
namespace error_text {
inline constexpr std::string_view kInvalidFontFlavor = "Invalid font flavor";
inline constexpr std::string_view kDecompressionFailed = "Unexpected EOF";
inline constexpr std::string_view kMissingHead = "Missing `head` table";
inline constexpr std::string_view kTruncatedHead = "Truncated `head` table";
inline constexpr std::string_view kOutputTooLarge = "Decoded font would exceed 4 GiB";
inline constexpr std::string_view kOutOfMemory = "Out of memory";
inline constexpr std::string_view kUnsupportedPrefix = "Unsupported feature: ";
}  // namespace error_text

}  // namespace unwoff2
