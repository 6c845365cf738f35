// The step both fuzz targets end with: decode, and abort on an output that
// breaks the structure every decoded font must have. A decode error is a
// fine outcome for any input; a crash, a sanitizer report, a leak or a bad
// output is a decoder fault. The same input goes through inspect, validate
// and strict decoding (validate_and_check, which the WOFF 1.0 target runs
// too), which must agree: strict decoding accepts exactly the files in
// which validate finds no fatal problem, fails with the first of them, and
// gives the bytes that decoding gives; and for WOFF 1.0, which decoding
// always reads as strictly, it accepts exactly what decoding accepts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "decode/decode_woff2.h"
#include "inspect/file_info.h"
#include "inspect/entry_points.h"
#include "inspect/results_json.h"
#include "inspect/with_brotli.h"
#include "inspect/with_zlib.h"
#include "woff/woff_file.h"
#include "output_check.h"

namespace unwoff2::fuzz {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// `decoded` is what decoding gave for `input`, a WOFF2 or WOFF 1.0 file.
inline void validate_and_check(std::span<const uint8_t> input, const Result<ByteBuffer, DecodeError>& decoded) {
  const bool woff = has_woff_signature(input);
  Result<FileInfo, DecodeError> info = inspect_file(input);
  // inspect's value as the package gets it: the metadata read, and the
  // JSON text written.
  (void)inspect_as_json(input);
  Result<Problems, DecodeError> validated = woff ? validate_woff(input) : validate_woff2(input);
  if (!validated) return;  // out of memory: nothing to compare
  const Problems& problems = *validated;
  (void)problems_json(problems);
  const Problem* first_fatal = nullptr;
  for (const Problem& p : problems) {
    if (p.fatal && first_fatal == nullptr) first_fatal = &p;
  }
  Result<ByteBuffer, StrictError> strict = decode_strict(input);
  if (woff && strict.has_value() != decoded.has_value() && (strict || strict.error().problem)) {
    fail("strict decoding of a WOFF 1.0 file disagrees with decoding");
  }
  if (strict) {
    if (first_fatal != nullptr) fail("strict decoding accepts a file with a fatal problem");
    if (!decoded || decoded->size() != strict->size() ||
        !std::equal(strict->bytes().begin(), strict->bytes().end(), decoded->bytes().begin())) {
      fail("strict decoding gives other bytes than decoding");
    }
    if (!info) fail("inspect refuses a file that strict decoding accepts");
  } else if (strict.error().problem) {
    if (first_fatal == nullptr || first_fatal->code != strict.error().problem->code) {
      fail("strict decoding fails with another problem than validate's first fatal one");
    }
  }
}

inline void decode_and_check(std::span<const uint8_t> woff2) {
  Result<ByteBuffer, DecodeError> out = decode_woff2(woff2);
  validate_and_check(woff2, out);
  if (!out) return;
  if (const char* violation = check_output(out->bytes())) {
    std::fprintf(stderr, "decoded output breaks an invariant: %s (%zu bytes)\n", violation, out->size());
    std::abort();
  }
}

}  // namespace unwoff2::fuzz
