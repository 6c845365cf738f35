// The one list of the decoder's and the encoder's failures: for each, its
// name, the code that callers see (`code` of the JavaScript Error) and its
// text (the message).
// Every stage fails with a name from this list; the README's table of
// errors and index.d.ts are checked against it (test/js/errors.test.js
// reads its X rows). Texts are fixed English phrases without a final full
// stop.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace unwoff2 {

// X(name, code, text), in the order of the pipelines' stages: decoding,
// then encoding.
#define UNWOFF2_ERROR_LIST(X)                                                                                 \
  /* the WOFF2 header */                                                                                     \
  X(TruncatedHeader, Invalid, "Truncated header")                                                            \
  X(InvalidMagicWord, Invalid, "Invalid magic word")                                                         \
  X(InvalidFontFlavor, Invalid, "Invalid font flavor")                                                       \
  /* the table directory */                                                                                  \
  X(TableDirectoryTruncated, Invalid, "Table Directory truncated")                                           \
  X(InvalidNumericValue, Invalid, "Invalid numeric value")                                                   \
  X(TableDataTooLarge, Invalid, "Table data exceed 4 GiB")                                                   \
  /* the collection directory */                                                                             \
  X(TruncatedCollectionHeader, Invalid, "Truncated collection header")                                       \
  X(InvalidCollectionVersion, Invalid, "Invalid collection header version")                                  \
  X(NoTablesInFont, Invalid, "No tables in font")                                                            \
  X(InvalidTableIndex, Invalid, "Invalid table index")                                                       \
  /* the Brotli block */                                                                                     \
  X(DecompressionFailed, Invalid, "Unexpected EOF")                                                          \
  /* the table data */                                                                                       \
  X(TableOutOfBounds, Invalid, "Table data lie outside the decompressed data")                               \
  X(MissingLoca, Invalid, "missing loca table in the font")                                                  \
  X(LocaWithoutGlyf, Invalid, "loca table without glyf table")                                               \
  X(GlyfLocaTransformMismatch, Invalid, "glyf table and loca table have different transformations")          \
  X(TruncatedHead, Invalid, "Truncated `head` table")                                                        \
  X(MissingHead, Invalid, "Missing `head` table")                                                            \
  /* the transformed glyf table */                                                                           \
  X(StreamTruncated, Invalid, "Stream truncated")                                                            \
  X(CompositeWithoutBbox, Invalid, "Composite glyph without bbox")                                           \
  X(ExtraData, Invalid, "Extra Data")                                                                        \
  X(LocaOverflow, Invalid, "Glyph offsets do not fit the loca format")                                       \
  /* the transformed hmtx table */                                                                           \
  X(HmtxInvalidFlags, Invalid, "Invalid transformed hmtx flags")                                             \
  X(HmtxInvalidMetricCount, Invalid, "Invalid numberOfHMetrics for transformed hmtx")                        \
  X(HmtxWrongLength, Invalid, "Transformed hmtx table has the wrong length")                                 \
  X(HmtxMissingHhea, Invalid, "missing hhea table for transformed hmtx")                                     \
  X(HmtxMissingMaxp, Invalid, "missing maxp table for transformed hmtx")                                     \
  X(HmtxMissingGlyf, Invalid, "missing glyf table for transformed hmtx")                                     \
  X(HmtxMissingHead, Invalid, "missing head table for transformed hmtx")                                     \
  X(HmtxShortHhea, Invalid, "hhea table too short for transformed hmtx")                                     \
  X(HmtxShortMaxp, Invalid, "maxp table too short for transformed hmtx")                                     \
  X(HmtxShortHead, Invalid, "head table too short for transformed hmtx")                                     \
  X(LocaTooShort, Invalid, "loca table does not cover every glyph")                                          \
  X(GlyphOutsideGlyf, Invalid, "loca table points outside the glyf table")                                   \
  X(HmtxSharedNumGlyphs, Invalid, "fonts that share a transformed hmtx table differ in numGlyphs")          \
  X(HmtxSharedNumberOfHMetrics, Invalid, "fonts that share a transformed hmtx table differ in numberOfHMetrics") \
  X(HmtxWithoutFont, Invalid, "transformed hmtx table used by no font")                                      \
  X(TransformedHmtxVersion, Unsupported, "Unsupported feature: transformed hmtx table")                      \
  /* head's loca format, once glyf is rebuilt */                                                             \
  X(HeadLocaFormatMismatch, Invalid, "fonts that share a head table have loca tables of different formats")  \
  /* the WOFF 1.0 file (a WOFF 1.0 header and directory too short: TruncatedHeader, TableDirectoryTruncated; */ \
  /* no tables: NoTablesInFont; a tag listed twice: DuplicateTable) */                                       \
  X(WoffLengthMismatch, Invalid, "WOFF header length does not match the file size")                          \
  X(WoffReservedNotZero, Invalid, "WOFF header reserved field is not zero")                                  \
  X(WoffTableOutsideFile, Invalid, "WOFF table lies outside the file")                                       \
  X(WoffBlockOutsideFile, Invalid, "WOFF metadata or private block lies outside the file")                   \
  X(WoffCompLengthTooLarge, Invalid, "WOFF table compLength exceeds its origLength")                         \
  X(WoffTotalSfntSizeMismatch, Invalid, "WOFF header totalSfntSize does not match the tables")               \
  X(WoffMisaligned, Invalid, "WOFF table or block does not start on a 4-byte boundary")                      \
  X(WoffOverlap, Invalid, "WOFF tables or blocks overlap")                                                   \
  X(WoffBlocksOutOfOrder, Invalid, "WOFF blocks out of order: tables, then metadata, then private data")     \
  X(WoffExtraneousData, Invalid, "Extraneous data in the WOFF file")                                         \
  X(WoffInflateFailed, Invalid, "WOFF table does not decompress with zlib")                                  \
  X(WoffInflatedLength, Invalid, "WOFF table decompresses to a length other than its origLength")            \
  /* the encoder's input: the sfnt offset table and the collection header */                                 \
  X(FontHeaderTruncated, Invalid, "Font header truncated")                                                   \
  X(UnknownFontFormat, Invalid, "Not a TrueType or OpenType font or collection")                             \
  X(FontDirectoryPastEnd, Invalid, "Table directory runs past the end of the file")                          \
  X(FontCollectionVersion, Invalid, "Invalid collection version")                                            \
  X(CollectionWithoutFonts, Invalid, "Collection holds no fonts")                                            \
  X(TableOutsideFile, Invalid, "Table lies outside the file")                                                \
  X(FontsOverlap, Invalid, "Fonts of the collection overlap")                                                \
  X(DuplicateTable, Invalid, "Font lists a table twice")                                                     \
  X(TooManyTables, Invalid, "Collection has more than 65535 fonts or distinct tables")                       \
  /* the tables the encoder reads (a loca without glyf: LocaWithoutGlyf) */                                  \
  X(FontWithoutHead, Invalid, "Font has no head table")                                                      \
  X(HeadTooShort, Invalid, "head table too short")                                                           \
  X(InvalidIndexToLocFormat, Invalid, "Invalid indexToLocFormat in head table")                              \
  X(GlyfWithoutLoca, Invalid, "glyf table without loca table")                                               \
  X(GlyfLocaNotPaired, Invalid, "Fonts share a glyf or loca table but not its partner")                      \
  X(GlyfWithoutMaxp, Invalid, "glyf table without maxp table")                                               \
  X(MaxpTooShort, Invalid, "maxp table too short")                                                           \
  /* the glyphs the encoder reads */                                                                         \
  X(LocaDoesNotFitGlyf, Invalid, "loca table does not fit glyf table")                                       \
  X(GlyphPastLoca, Invalid, "Glyph runs past its loca entry")                                                \
  X(ContourEndsOutOfOrder, Invalid, "Contour end points out of order")                                       \
  X(FlagRepeatPastLastPoint, Invalid, "Flag repeat runs past the last point")                                \
  X(EmptyGlyphWithBbox, Invalid, "Glyph with zero contours has a non-zero bounding box")                     \
  /* the encoder's output */                                                                                 \
  X(EncodedTooLarge, Invalid, "Encoded font would exceed 4 GiB")                                             \
  X(CompressionFailed, Invalid, "Brotli compression failed")                                                 \
  X(WoffCollection, Invalid, "WOFF 1.0 cannot hold a font collection")                                      \
  X(TablesOverlap, Invalid, "Tables of the font overlap each other or its table directory")                 \
  X(ZlibCompressionFailed, Invalid, "zlib compression failed")                                               \
  /* inspecting a WOFF2 file: its metadata and private blocks */                                             \
  X(ExtendedBlockOutsideFile, Invalid, "Metadata or private block lies outside the file")                    \
  X(MetadataDecompressionFailed, Invalid, "Extended metadata cannot be decompressed")                       \
  X(MaxMetadataLengthExceeded, TooLarge, "Extended metadata would exceed maxMetadataLength")                \
  /* any stage */                                                                                            \
  X(OutputTooLarge, Invalid, "Decoded font would exceed 4 GiB")                                              \
  X(MaxOutputLengthExceeded, TooLarge, "Decoded font would exceed maxOutputLength")                          \
  X(OutOfMemory, OutOfMemory, "Out of memory")

enum class Error : uint8_t {
#define UNWOFF2_ERROR_NAME(name, code, text) name,
  UNWOFF2_ERROR_LIST(UNWOFF2_ERROR_NAME)
#undef UNWOFF2_ERROR_NAME
};

// What a caller may do about a failure:
enum class ErrorCode : uint8_t {
  Invalid,      // the input is not a WOFF or WOFF2 file that the decoder accepts, or not a font the encoder accepts
  Unsupported,  // the input uses a WOFF2 feature that the decoder does not implement
  OutOfMemory,  // the memory for the output could not be had; the input may be fine
  TooLarge,     // the output would be longer than the caller allows; the input may be fine
};

struct ErrorEntry {
  Error error;
  ErrorCode code;
  std::string_view name;
  std::string_view text;
};

inline constexpr std::array kErrorList = {
#define UNWOFF2_ERROR_ENTRY(name, code, text) ErrorEntry{Error::name, ErrorCode::code, #name, text},
    UNWOFF2_ERROR_LIST(UNWOFF2_ERROR_ENTRY)
#undef UNWOFF2_ERROR_ENTRY
};

constexpr const ErrorEntry& entry(Error e) { return kErrorList[static_cast<size_t>(e)]; }
constexpr std::string_view text(Error e) { return entry(e).text; }

constexpr std::string_view code_name(ErrorCode c) {
  switch (c) {
    case ErrorCode::Invalid: return "Invalid";
    case ErrorCode::Unsupported: return "Unsupported";
    case ErrorCode::OutOfMemory: return "OutOfMemory";
    case ErrorCode::TooLarge: return "TooLarge";
  }
  return {};
}

// DecodeError: the one failure value of the decoder, an entry of the list.
class DecodeError {
 public:
  DecodeError(Error e) : error_(e) {}  // NOLINT: every stage's Error converts

  Error error() const { return error_; }
  ErrorCode code() const { return entry(error_).code; }
  std::string_view code_name() const { return unwoff2::code_name(code()); }
  // What the caller sees as the message.
  std::string display_text() const { return std::string(text(error_)); }

 private:
  Error error_;
};

}  // namespace unwoff2
