/*
 * Lays out the output font's tables one after another in a byte buffer and returns a record (tag,
 * checksum, offset, length) per directory entry, in directory order. A first pass over the
 * directory copies stored tables out of the decompressed block and decodes a transformed glyf
 * together with its loca. Transformed hmtx entries are only bounds-checked and queued there,
 * because their rebuild reads the finished glyf and loca back from the output through the records.
 * The steps share the output buffer and the record vector, so a record must be filled before a
 * later step looks its table up.
 */
#include "woff2/table_directory/table_data.h"

#include <algorithm>
#include <cstring>

#include "common/big_endian.h"
#include "glyf_decoder/glyf_decoder.h"
#include "woff2/table_directory/hmtx_transform.h"

namespace unwoff2 {

namespace {

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. The argument is 64-bit so that a length
// close to 4 GiB does not wrap to a small number.
constexpr uint64_t padded(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// checkSumAdjustment, bytes 8 to 11 of head: 0 until the whole file is known.
constexpr size_t kCheckSumAdjustmentOffset = 8;
// The four bytes of the field end at 8 + 4 = 12, so a shorter head has no room for the clearing
// store.
constexpr uint32_t kMinHeadLength = 12;

Fail<DecodeError> invalid(std::string_view text) { return Fail{DecodeError::invalid(text)}; }

// The stored bytes of an entry, or nothing when the decompressed block is
// too short for them.
std::optional<std::span<const uint8_t>> stored_bytes(const TableDirectoryEntry& e, std::span<const uint8_t> block) {
  // The sum is taken in 64 bits: in 32 bits, offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10
  // and pass. An empty table that starts exactly at the block's end is accepted.
  if (uint64_t{e.offset} + e.length > block.size()) return std::nullopt;
  return block.subspan(e.offset, e.length);
}

// Appends tables to the output and fills their records. It borrows the buffer and the record
// vector, which must outlive it, and writes records by directory index, so the vector must already
// have one slot per entry.
class TableWriter {
 public:
  TableWriter(std::span<const uint8_t> block, ByteBuffer& out, std::vector<TableRecord>& records)
      : block_(block), out_(out), records_(records) {}

  // Room for n more bytes and their padding within the 4 GiB output.
  bool has_room(uint64_t n) const { return out_.size() + padded(n) <= kMaxOutputSize; }

  // Appends bytes as the table of directory entry `index`.
  Status<DecodeError> append(size_t index, Tag tag, std::span<const uint8_t> bytes) {
    // The room test includes the padding and comes before the offset and length are narrowed to 32
    // bits below.
    if (!has_room(bytes.size())) return invalid(error_text::kOutputTooLarge);
    // The offset is the buffer's size before the append, so it counts whatever the buffer already
    // held. The recorded length leaves the padding out.
    records_[index] = TableRecord{tag, table_checksum(bytes), static_cast<uint32_t>(out_.size()),
                                  static_cast<uint32_t>(bytes.size())};
    out_.append(bytes);
    out_.pad_to_4();
    return Ok{};
  }

  Status<DecodeError> append_entry(size_t index, const TableDirectoryEntry& e) {
    std::optional<std::span<const uint8_t>> bytes = stored_bytes(e, block_);
    if (!bytes) return invalid(table_error_text::kTableOutOfBounds);
    return append(index, e.tag, *bytes);
  }

  // head is copied with its checkSumAdjustment cleared, and its checksum is
  // taken over the cleared copy.
  Status<DecodeError> append_head(size_t index, const TableDirectoryEntry& e) {
    // This must come before the copy: the clearing store writes at bytes 8 to 11 of the new table
    // and would run past a head of, say, 10 bytes.
    if (e.length < kMinHeadLength) return invalid(error_text::kTruncatedHead);
    std::optional<std::span<const uint8_t>> bytes = stored_bytes(e, block_);
    if (!bytes) return invalid(table_error_text::kTableOutOfBounds);
    if (!has_room(bytes->size())) return invalid(error_text::kOutputTooLarge);
    const size_t at = out_.size();
    out_.append(*bytes);
    // The block is read-only, so the field is cleared in the output copy, and the checksum below
    // has to be computed from that copy.
    store_u32(out_.data() + at + kCheckSumAdjustmentOffset, 0);
    records_[index] = TableRecord{e.tag, table_checksum(out_.bytes().subspan(at)), static_cast<uint32_t>(at),
                                  e.length};
    out_.pad_to_4();
    return Ok{};
  }

  // Writes two tables from one stored one: glyf is decoded straight into the output, while loca
  // comes back in a buffer of its own and is appended after it. Only the loca entry's tag is used,
  // since its stored bytes play no part.
  Status<DecodeError> append_transformed_glyf(size_t glyf_index, const TableDirectoryEntry& glyf,
                                              size_t loca_index, const TableDirectoryEntry& loca) {
    std::optional<std::span<const uint8_t>> table = stored_bytes(glyf, block_);
    if (!table) return invalid(table_error_text::kTableOutOfBounds);
    const size_t at = out_.size();
    // The decoder is given only the space left below the output limit, as the decoded size is not
    // known beforehand.
    Result<ByteBuffer, GlyfDecodeError> loca_bytes = decode_glyf(*table, out_, kMaxOutputSize - at);
    if (!loca_bytes) return invalid(text(loca_bytes.error()));
    // Taken after decoding, since growth of the buffer may move its bytes, and used up before the
    // loca append grows it again.
    const std::span<const uint8_t> glyf_bytes = out_.bytes().subspan(at);
    records_[glyf_index] = TableRecord{glyf.tag, table_checksum(glyf_bytes), static_cast<uint32_t>(at),
                                       static_cast<uint32_t>(glyf_bytes.size())};
    // decode_glyf pads every glyph, so the table already ends 4-aligned.
    return append(loca_index, loca.tag, loca_bytes->bytes());
  }

 private:
  std::span<const uint8_t> block_;
  ByteBuffer& out_;
  std::vector<TableRecord>& records_;
};

}  // namespace

// Estimates the output space for a reservation. An entry that lies outside the block adds nothing
// here; the write pass is what reports it.
uint64_t tables_size_bound(std::span<const TableDirectoryEntry> entries, std::span<const uint8_t> block) {
  uint64_t total = 0;
  for (const TableDirectoryEntry& e : entries) {
    std::optional<std::span<const uint8_t>> bytes = stored_bytes(e, block);
    if (!bytes) continue;
    if (e.tag == tags::kGlyf && e.transformed) {
      std::optional<TransformedGlyfHeader> h = TransformedGlyfHeader::read(*bytes);
      // Counts the loca along with its glyf, at the long format's 4 bytes per offset and one
      // offset more than there are glyphs, plus up to 3 bytes of padding. For 10 glyphs that is 4
      // * 11 + 3 = 47 bytes. A transformed loca entry therefore adds nothing of its own.
      if (h) total += glyf_size_bound(*bytes) + 4 * (uint64_t{h->num_glyphs} + 1) + 3;
    } else if (!(e.tag == tags::kLoca && e.transformed)) {
      total += padded(e.length);
    }
  }
  return total;
}

#if !UNWOFF2_HAVE_AVX512_LOOPS
// Keeps the name defined in builds without the AVX-512 loops, so that the dispatch below links
// unchanged.
uint32_t table_checksum_avx512(std::span<const uint8_t> bytes) { return table_checksum_portable(bytes); }
#endif

uint32_t table_checksum(std::span<const uint8_t> bytes) {
  // Both versions must return the same sum, or the font's bytes would depend on the processor.
  return cpu_has_avx512() ? table_checksum_avx512(bytes) : table_checksum_portable(bytes);
}

uint32_t table_checksum_portable(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  // The sum of big-endian words is the sum of the bytes at each position in
  // the word, shifted into place; bytes sum in 16 lanes that the compiler
  // vectorizes, 256 chunks of 16 at a time so that no lane can overflow.
  constexpr size_t kChunk = 16, kChunksPerRound = 256;
  // A lane gains at most 255 per chunk, so a full round reaches 256 * 255 = 65280, which still
  // fits 16 bits. The lanes start from zero again in the next round.
  while (n >= kChunk) {
    const size_t chunks = std::min(n / kChunk, kChunksPerRound);
    uint16_t lanes[kChunk] = {};
    for (size_t c = 0; c < chunks; ++c, p += kChunk) {
      for (size_t k = 0; k < kChunk; ++k) lanes[k] = static_cast<uint16_t>(lanes[k] + p[k]);
    }
    n -= chunks * kChunk;
    uint32_t at[4] = {0, 0, 0, 0};
    // Lanes 0, 4, 8 and 12 hold the top bytes of the four words in a chunk, lanes 1, 5, 9 and 13
    // the next ones, and so on.
    for (size_t k = 0; k < kChunk; ++k) at[k % 4] += lanes[k];
    // Bits shifted or carried out at the top are dropped, which is right because the table
    // checksum is defined modulo 2^32.
    sum += (at[0] << 24) + (at[1] << 16) + (at[2] << 8) + at[3];
  }
  for (; n >= 4; p += 4, n -= 4) sum += load_u32_unchecked(p);
  // One to three leftover bytes count as a word filled up with zeros: 01 02 03 adds 0x01020300.
  // The result thus equals that of the padded table, and callers may pass the unpadded bytes.
  if (n != 0) {
    uint8_t last[4] = {0, 0, 0, 0};
    std::memcpy(last, p, n);
    sum += load_u32_unchecked(last);
  }
  return sum;
}

// Chooses between two pairing rules. With exactly one glyf and one loca in the directory they
// belong together wherever they stand; otherwise a loca must directly follow its glyf.
GlyfLocaPairing::GlyfLocaPairing(std::span<const TableDirectoryEntry> entries) : entries_(entries) {
  size_t glyf_count = 0, loca_count = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].tag == tags::kGlyf) ++glyf_count, single_glyf_ = i;
    if (entries[i].tag == tags::kLoca) ++loca_count, single_loca_ = i;
  }
  // Both indices are set or both are empty, which lets the lookups test one and return the other.
  if (glyf_count != 1 || loca_count != 1) single_glyf_ = single_loca_ = std::nullopt;
}

std::optional<size_t> GlyfLocaPairing::loca_for(size_t glyf_index) const {
  if (single_glyf_) return single_loca_;
  // In the order glyf, loca, glyf, loca the glyf at 2 gets the loca at 3. In glyf, glyf, loca the
  // glyf at 0 gets nothing, and writing fails.
  if (glyf_index + 1 < entries_.size() && entries_[glyf_index + 1].tag == tags::kLoca) return glyf_index + 1;
  return std::nullopt;
}

// The mirror of loca_for; the write pass uses it to refuse a loca that no glyf would write.
std::optional<size_t> GlyfLocaPairing::glyf_for(size_t loca_index) const {
  if (single_loca_) return single_glyf_;
  if (loca_index > 0 && entries_[loca_index - 1].tag == tags::kGlyf) return loca_index - 1;
  return std::nullopt;
}

namespace {

// The tables that rebuilding a transformed hmtx needs, from one font.
struct HmtxSources {
  std::optional<size_t> hhea, maxp, glyf, head;

  // The first entry with a tag wins, so a font that lists two tables of one kind is measured by
  // the earlier one.
  void note(size_t index, Tag tag) {
    auto first = [index](std::optional<size_t>& slot) {
      if (!slot) slot = index;
    };
    if (tag == tags::kHhea) first(hhea);
    if (tag == tags::kMaxp) first(maxp);
    if (tag == tags::kGlyf) first(glyf);
    if (tag == tags::kHead) first(head);
  }
  friend bool operator==(const HmtxSources&, const HmtxSources&) = default;
};

// What a transformed hmtx is rebuilt against: the same for every font that lists it.
struct HmtxContext {
  size_t glyf = 0;
  size_t loca = 0;
  // Whether the written loca holds 4-byte offsets rather than 2-byte ones; the wrong value would
  // misplace the glyphs when their xMin is read.
  bool long_loca = false;
  uint16_t number_of_h_metrics = 0;
  uint16_t num_glyphs = 0;
  // Equality serves twice: to compare the fonts that share an hmtx, and as the key of the xMin
  // cache.
  friend bool operator==(const HmtxContext&, const HmtxContext&) = default;
};

constexpr size_t kNumberOfHMetricsOffset = 34;  // in hhea
constexpr size_t kNumGlyphsOffset = 4;          // in maxp
constexpr size_t kIndexToLocFormatOffset = 50;  // in head

// Turns one font's table indices into the numbers a rebuild needs. It relies on the first pass
// having succeeded, which is why the bounds and pairing lookups are dereferenced untested.
Result<HmtxContext, DecodeError> hmtx_context(const HmtxSources& src, std::span<const TableDirectoryEntry> entries,
                                              std::span<const uint8_t> block, const GlyfLocaPairing& pairing) {
  if (!src.hhea) return invalid(table_error_text::kHmtxMissingHhea);
  if (!src.maxp) return invalid(table_error_text::kHmtxMissingMaxp);
  if (!src.glyf) return invalid(table_error_text::kHmtxMissingGlyf);
  // Every table below was written already, so its stored bytes lie in the block.
  std::span<const uint8_t> hhea = *stored_bytes(entries[*src.hhea], block);
  std::span<const uint8_t> maxp = *stored_bytes(entries[*src.maxp], block);
  // The unchecked loads below need this: hhea must reach byte 36 and maxp byte 6.
  if (hhea.size() < kNumberOfHMetricsOffset + 2) return invalid(table_error_text::kHmtxShortHhea);
  if (maxp.size() < kNumGlyphsOffset + 2) return invalid(table_error_text::kHmtxShortMaxp);

  HmtxContext c;
  c.glyf = *src.glyf;
  // Present for certain, since the first pass stops at a glyf without a loca.
  c.loca = *pairing.loca_for(c.glyf);
  c.number_of_h_metrics = load_u16_unchecked(hhea.data() + kNumberOfHMetricsOffset);
  c.num_glyphs = load_u16_unchecked(maxp.data() + kNumGlyphsOffset);
  const TableDirectoryEntry& glyf = entries[c.glyf];
  if (glyf.transformed) {
    // The rebuilt loca follows the transformed table's own format, not head's.
    c.long_loca = TransformedGlyfHeader::read(*stored_bytes(glyf, block))->index_format != 0;
  } else {
    // head is required only in this branch, so a font with a transformed glyf can have its hmtx
    // rebuilt without one.
    if (!src.head) return invalid(table_error_text::kHmtxMissingHead);
    std::span<const uint8_t> head = *stored_bytes(entries[*src.head], block);
    if (head.size() < kIndexToLocFormatOffset + 2) return invalid(table_error_text::kHmtxShortHead);
    c.long_loca = load_u16_unchecked(head.data() + kIndexToLocFormatOffset) != 0;
  }
  return c;
}

Fail<DecodeError> hmtx_failure(HmtxError e) { return invalid(text(e)); }

// Rebuilds the transformed hmtx entries, after every other table is written.
Status<DecodeError> write_transformed_hmtx(std::span<const size_t> hmtx_entries,
                                           std::span<const TableDirectoryEntry> entries,
                                           std::span<const uint8_t> block, const FontTables& fonts,
                                           const GlyfLocaPairing& pairing, ByteBuffer& out,
                                           std::vector<TableRecord>& records) {
  // The fonts that list each hmtx entry, found in one pass over the fonts.
  std::vector<std::vector<HmtxSources>> users(entries.size());
  // In a collection the sources must come from the fonts that list the hmtx, since the directory
  // may hold several hhea, maxp or glyf tables.
  if (fonts.collection) {
    std::vector<bool> is_hmtx(entries.size(), false);
    for (size_t h : hmtx_entries) is_hmtx[h] = true;
    for (std::span<const uint16_t> font : fonts.fonts) {
      HmtxSources src;
      bool lists_hmtx = false;
      // Indices are used without a range test, so they must all be below entries.size(). The
      // sources are complete only after this loop, hence the second one that hands them out.
      for (uint16_t index : font) {
        src.note(index, entries[index].tag);
        lists_hmtx = lists_hmtx || is_hmtx[index];
      }
      if (!lists_hmtx) continue;
      for (uint16_t index : font) {
        // Skips sources equal to the last ones stored, as happens when neighbouring fonts share
        // these tables or a font lists the same hmtx twice.
        if (is_hmtx[index] && (users[index].empty() || users[index].back() != src)) users[index].push_back(src);
      }
    }
  } else {
    // Without a collection the whole directory is one font.
    HmtxSources whole;
    for (size_t i = 0; i < entries.size(); ++i) whole.note(i, entries[i].tag);
    for (size_t h : hmtx_entries) users[h].push_back(whole);
  }

  // xMin values are read once per glyf table that some hmtx needs.
  std::optional<HmtxContext> cached_context;
  std::vector<int16_t> cached_x_mins;
  for (size_t h : hmtx_entries) {
    // Reached in a collection when no font lists the entry: nothing then says how many metrics or
    // glyphs it has.
    if (users[h].empty()) return invalid(table_error_text::kHmtxWithoutFont);
    std::optional<HmtxContext> context;
    for (const HmtxSources& src : users[h]) {
      Result<HmtxContext, DecodeError> c = hmtx_context(src, entries, block, pairing);
      if (!c) return Fail{std::move(c).error()};
      // The entry yields a single table, which must suit every font that lists it. If one font has
      // 500 glyphs and another 600, no single rebuild fits both.
      if (context && *context != *c) return invalid(table_error_text::kHmtxSharedMismatch);
      context = *c;
    }
    // The bounds were tested before the entry was queued.
    std::span<const uint8_t> stored = *stored_bytes(entries[h], block);
    // Must precede the rebuild below, which is called without a result to test.
    Status<HmtxError> checked = check_transformed_hmtx(stored, context->number_of_h_metrics, context->num_glyphs);
    if (!checked) return hmtx_failure(checked.error());

    // An empty cache differs from any context, so the first entry fills it. Only the latest
    // context is kept; entries that alternate between two glyf tables read the values again.
    if (cached_context != context) {
      // The records point into the output, not the block, because a transformed glyf and its loca
      // exist in plain form only there.
      const TableRecord& glyf = records[context->glyf];
      const TableRecord& loca = records[context->loca];
      Result<std::vector<int16_t>, HmtxError> x_mins =
          glyph_x_mins(out.bytes().subspan(glyf.offset, glyf.length), out.bytes().subspan(loca.offset, loca.length),
                       context->long_loca, context->num_glyphs);
      if (!x_mins) return hmtx_failure(x_mins.error());
      // The values are held in their own vector, so they stay valid while the output grows with
      // the rebuilt tables.
      cached_x_mins = std::move(*x_mins);
      cached_context = context;
    }

    const uint64_t size = hmtx_size(context->number_of_h_metrics, context->num_glyphs);
    // Tested on the computed size before anything is appended, so the 32-bit offset and length in
    // the record cannot be cut off.
    if (out.size() + padded(size) > kMaxOutputSize) return invalid(error_text::kOutputTooLarge);
    const size_t at = out.size();
    rebuild_hmtx(stored, context->number_of_h_metrics, context->num_glyphs, cached_x_mins, out);
    records[h] = TableRecord{entries[h].tag, table_checksum(out.bytes().subspan(at)), static_cast<uint32_t>(at),
                             static_cast<uint32_t>(size)};
    out.pad_to_4();
  }
  return Ok{};
}

// hmtx transform version 1 is the one the format defines; 2 and 3 are reserved.
constexpr uint8_t kHmtxTransformVersion = 1;

}  // namespace

Result<std::vector<TableRecord>, DecodeError> write_tables(std::span<const TableDirectoryEntry> entries,
                                                           std::span<const uint8_t> block, ByteBuffer& out,
                                                           const FontTables& fonts) {
  // Sized up front because slots are filled out of order: a loca's when its glyf is written, a
  // transformed hmtx's after the loop.
  std::vector<TableRecord> records(entries.size());
  // Capped at the output limit, since entries that overlap or repeat could add up to more than can
  // be written.
  out.reserve(out.size() + static_cast<size_t>(std::min(tables_size_bound(entries, block), kMaxOutputSize)));
  TableWriter writer(block, out, records);
  const GlyfLocaPairing pairing(entries);
  std::vector<size_t> transformed_hmtx;

  for (size_t i = 0; i < entries.size(); ++i) {
    const TableDirectoryEntry& e = entries[i];
    Status<DecodeError> done = Ok{};
    if (e.tag == tags::kGlyf) {
      std::optional<size_t> loca_index = pairing.loca_for(i);
      if (!loca_index) return invalid(table_error_text::kMissingLoca);
      const TableDirectoryEntry& loca = entries[*loca_index];
      // Both must be transformed or neither: a transformed glyf produces its own loca, and a
      // stored glyf needs a stored one.
      if (e.transformed != loca.transformed) return invalid(table_error_text::kGlyfLocaTransformMismatch);
      if (e.transformed) {
        done = writer.append_transformed_glyf(i, e, *loca_index, loca);
      } else {
        done = writer.append_entry(i, e);
        // The loca goes directly after its glyf in the output, whatever its place in the
        // directory, and only if the glyf was written.
        if (done) done = writer.append_entry(*loca_index, loca);
      }
    } else if (e.tag == tags::kLoca) {
      // Written with its glyf, before or after this point.
      if (!pairing.glyf_for(i)) return invalid(table_error_text::kLocaWithoutGlyf);
    } else if (e.tag == tags::kHmtx && e.transformed) {
      // Reported as unsupported rather than invalid, unlike the other refusals in this loop.
      if (e.transform_version != kHmtxTransformVersion) {
        return Fail{DecodeError::unsupported(table_error_text::kTransformedHmtx)};
      }
      // Rebuilt once glyf is written, wherever it stands in the directory.
      if (!stored_bytes(e, block)) return invalid(table_error_text::kTableOutOfBounds);
      transformed_hmtx.push_back(i);
    } else if (e.tag == tags::kHead) {
      done = writer.append_head(i, e);
    } else {
      // Any other table is copied as stored, whatever transform its entry names.
      done = writer.append_entry(i, e);
    }
    // The first failure ends the work. Tables already appended stay in the buffer, but no records
    // are returned for them.
    if (!done) return Fail{std::move(done).error()};
  }

  // Runs only after the loop, when the glyf and loca records that it reads are filled.
  if (!transformed_hmtx.empty()) {
    Status<DecodeError> done = write_transformed_hmtx(transformed_hmtx, entries, block, fonts, pairing, out, records);
    if (!done) return Fail{std::move(done).error()};
  }
  return records;
}

}  // namespace unwoff2
