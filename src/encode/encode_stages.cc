#include "encode/encode_stages.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "base/big_endian.h"
#include "base/tag.h"
#include "glyf/glyf_encoder.h"
#include "hmtx/hmtx_encoder.h"
#include "sfnt/sfnt_reader.h"
#include "sfnt/table_fields.h"
#include "woff2/woff2_header.h"
#include "woff2/table_directory.h"
#include "woff2/woff2_writer.h"

namespace unwoff2 {

namespace {

constexpr Tag kDsig("DSIG");

constexpr uint8_t kGlyfLocaNullTransform = 3;
constexpr uint8_t kHmtxTransform = 1;

// One table of the output: a distinct table of the input (a table that
// several fonts of a collection list is one table) and what is stored of it.
struct Table {
  Tag tag;
  uint32_t offset = 0;  // in the input
  uint32_t length = 0;  // origLength
  uint8_t transform_version = 0;
  bool transformed = false;
  std::optional<ByteBuffer> own_bytes;  // a transformed or changed table; else the input's bytes

  std::span<const uint8_t> original(std::span<const uint8_t> input) const { return input.subspan(offset, length); }
  std::span<const uint8_t> stored(std::span<const uint8_t> input) const {
    return own_bytes ? own_bytes->bytes() : original(input);
  }
};

struct Font {
  Tag sfnt_version;
  std::vector<uint32_t> tables;  // indices into the table list, in the input's record order, DSIG left out
  std::optional<uint32_t> head, glyf, loca, hmtx, hhea, maxp;
};

struct Plan {
  std::vector<Table> tables;
  std::vector<Font> fonts;
};

// Distinct tables: records with the same offset, length and tag are one table.
Result<Plan, Error> collect_tables(const SfntFile& file, std::span<const uint8_t> input) {
  Plan plan;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> index_of;
  plan.fonts.reserve(file.fonts.size());
  for (const SfntFont& in : file.fonts) {
    Font font;
    font.sfnt_version = in.sfnt_version;
    for (const SfntTableRecord& r : in.records) {
      if (r.tag == kDsig) continue;  // a signature over bytes that the encoding changes
      auto [it, added] = index_of.try_emplace({r.offset, r.length, r.tag.as_u32()},
                                              static_cast<uint32_t>(plan.tables.size()));
      if (added) {
        if (plan.tables.size() >= 0xFFFF) return Fail{Error::TooManyTables};
        Table t;
        t.tag = r.tag;
        t.offset = r.offset;
        t.length = r.length;
        plan.tables.push_back(std::move(t));
      }
      const uint32_t index = it->second;
      font.tables.push_back(index);
      if (r.tag == tags::kHead) font.head = index;
      if (r.tag == tags::kGlyf) font.glyf = index;
      if (r.tag == tags::kLoca) font.loca = index;
      if (r.tag == tags::kHmtx) font.hmtx = index;
      if (r.tag == tags::kHhea) font.hhea = index;
      if (r.tag == tags::kMaxp) font.maxp = index;
    }
    if (!font.head) return Fail{Error::FontWithoutHead};
    if (plan.tables[*font.head].length < head::kSize) return Fail{Error::HeadTooShort};
    if (font.glyf && !font.loca) return Fail{Error::GlyfWithoutLoca};
    if (font.loca && !font.glyf) return Fail{Error::LocaWithoutGlyf};
    if (font.glyf) {
      if (!font.maxp) return Fail{Error::GlyfWithoutMaxp};
      if (plan.tables[*font.maxp].length < maxp::kNumGlyphsOffset + 2) return Fail{Error::MaxpTooShort};
    }
    plan.fonts.push_back(std::move(font));
  }
  if (plan.fonts.size() > 0xFFFF) return Fail{Error::TooManyTables};
  // Every font that reads a glyf reads it through its own head's loca
  // format, which must be one of the two there are.
  for (const Font& font : plan.fonts) {
    if (!font.glyf) continue;
    const Table& head = plan.tables[*font.head];
    const uint16_t format = load_u16_unchecked(input.data() + head.offset + head::kIndexToLocFormatOffset);
    if (format != 0 && format != 1) return Fail{Error::InvalidIndexToLocFormat};
  }

  // Each glyf belongs to one loca and each loca to one glyf, in every font
  // that lists them.
  std::map<uint32_t, uint32_t> loca_of_glyf, glyf_of_loca;
  for (const Font& f : plan.fonts) {
    if (!f.glyf) continue;
    auto [g, g_added] = loca_of_glyf.try_emplace(*f.glyf, *f.loca);
    auto [l, l_added] = glyf_of_loca.try_emplace(*f.loca, *f.glyf);
    if (g->second != *f.loca || l->second != *f.glyf) return Fail{Error::GlyfLocaNotPaired};
  }
  return plan;
}

uint16_t u16_at(std::span<const uint8_t> table, size_t offset) { return load_u16_unchecked(table.data() + offset); }

// What transforming one glyf found: whether every font that lists it reads
// it alike, and what the glyf encoder made of it.
struct GlyfOutcome {
  uint32_t loca = 0;  // its loca, in the table list
  uint16_t num_glyphs = 0;
  bool agreed = true;
  GlyfSummary summary;
  ByteBuffer transformed;
};

// The representative of t's set, in a union-find over the table list.
uint32_t root_of(std::vector<uint32_t>& parent, uint32_t t) {
  while (parent[t] != t) t = parent[t] = parent[parent[t]];
  return t;
}

// Transforms each glyf (with its loca) and each hmtx that can be, and
// stores head with bit 11 of its flags set.
Status<Error> transform_tables(std::span<const uint8_t> input, const Woff2Layout& layout, Plan& plan) {
  for (Table& t : plan.tables) {
    if (t.tag != tags::kHead) continue;
    ByteBuffer head;
    head.append(t.original(input));
    store_u16(head.data() + head::kFlagsOffset, u16_at(head.bytes(), head::kFlagsOffset) | head::kFlagLosslessTransform);
    t.own_bytes = std::move(head);
  }
  auto index_to_loc_format = [&](const Font& f) {
    return static_cast<int16_t>(u16_at(plan.tables[*f.head].original(input), head::kIndexToLocFormatOffset));
  };
  auto num_glyphs_of = [&](const Font& f) {
    return u16_at(plan.tables[*f.maxp].original(input), maxp::kNumGlyphsOffset);
  };

  // Each distinct glyf, read once. Every font that lists it must read it
  // with the same loca format and glyph count, the ones its rebuilt loca
  // will have; otherwise it is stored as it is, and read once more for each
  // other reading, each of which must find well-formed glyphs too, as that
  // font alone would have to.
  std::map<uint32_t, GlyfOutcome> glyfs;
  for (const Font& font : plan.fonts) {
    if (!font.glyf || glyfs.count(*font.glyf)) continue;
    GlyfOutcome outcome;
    outcome.loca = *font.loca;
    outcome.num_glyphs = num_glyphs_of(font);
    Result<GlyfSummary, Error> summary =
        transform_glyf(plan.tables[*font.glyf].original(input), plan.tables[outcome.loca].original(input),
                       index_to_loc_format(font), outcome.num_glyphs, outcome.transformed);
    if (!summary) return Fail{summary.error()};
    outcome.summary = std::move(*summary);
    std::set<std::pair<int16_t, uint16_t>> readings = {{index_to_loc_format(font), outcome.num_glyphs}};
    for (const Font& other : plan.fonts) {
      if (other.glyf != font.glyf || !readings.insert({index_to_loc_format(other), num_glyphs_of(other)}).second) {
        continue;
      }
      outcome.agreed = false;
      ByteBuffer unused;
      Result<GlyfSummary, Error> checked =
          transform_glyf(plan.tables[*font.glyf].original(input), plan.tables[outcome.loca].original(input),
                         index_to_loc_format(other), num_glyphs_of(other), unused);
      if (!checked) return Fail{checked.error()};
    }
    glyfs.emplace(*font.glyf, std::move(outcome));
  }

  // A glyf whose rebuilt table needs long loca offsets changes the format
  // in the head of every font that lists it, and so in every other glyf
  // that those heads serve: the glyf tables and heads tied together so
  // turn long as one, when every glyf among them is transformed. When one
  // is not (its loca is stored, in the format head gives), the ones that
  // need long offsets are stored as they are too.
  std::vector<uint32_t> parent(plan.tables.size());
  for (uint32_t t = 0; t < parent.size(); ++t) parent[t] = t;
  for (const Font& f : plan.fonts) {
    if (f.glyf) parent[root_of(parent, *f.glyf)] = root_of(parent, *f.head);
  }
  std::map<uint32_t, bool> needs_long, all_transformed;  // by set
  for (const auto& [g, outcome] : glyfs) {
    const uint32_t set = root_of(parent, g);
    needs_long[set] = needs_long[set] || outcome.summary.long_loca;
    all_transformed.try_emplace(set, true);
    all_transformed[set] = all_transformed[set] && outcome.agreed && outcome.summary.transformable;
  }
  auto long_loca = [&](uint32_t set) { return layout.transform_glyf && needs_long[set] && all_transformed[set]; };
  for (auto& [g, outcome] : glyfs) {
    const uint32_t set = root_of(parent, g);
    const bool transformed = layout.transform_glyf && outcome.agreed && outcome.summary.transformable &&
                             (!outcome.summary.long_loca || all_transformed[set]);
    Table& glyf = plan.tables[g];
    Table& loca = plan.tables[outcome.loca];
    if (!transformed) {
      glyf.transform_version = loca.transform_version = kGlyfLocaNullTransform;
      continue;
    }
    glyf.transformed = loca.transformed = true;
    glyf.transform_version = loca.transform_version = 0;
    if (long_loca(set)) {
      store_u16(outcome.transformed.data() + kTransformedIndexFormatOffset, 1);
      loca.length = 4 * (uint32_t{outcome.num_glyphs} + 1);  // origLength: the loca the decoder rebuilds
    }
    glyf.own_bytes = std::move(outcome.transformed);
    loca.own_bytes = ByteBuffer();  // the transformed loca takes no bytes
  }
  for (Table& t : plan.tables) {
    if (t.tag != tags::kHead) continue;
    const uint32_t set = root_of(parent, static_cast<uint32_t>(&t - plan.tables.data()));
    if (long_loca(set)) store_u16(t.own_bytes->data() + head::kIndexToLocFormatOffset, 1);
  }

  // An hmtx is transformed when its bearings match the xMin values in every
  // glyf that a font listing it reads: the decoder rebuilds them from the
  // first such font's glyf. The fonts that list it must agree on the counts
  // that size it, and read each of their glyf tables alike.
  for (uint32_t h = 0; h < plan.tables.size(); ++h) {
    if (plan.tables[h].tag != tags::kHmtx) continue;
    std::vector<std::span<const int16_t>> x_mins;
    std::optional<uint16_t> number_of_h_metrics, num_glyphs;
    bool applies = true;
    for (const Font& f : plan.fonts) {
      if (f.hmtx != h) continue;
      if (!f.glyf || !f.hhea || !f.maxp || plan.tables[*f.hhea].length < hhea::kNumberOfHMetricsOffset + 2) {
        applies = false;
        break;
      }
      const GlyfOutcome& glyf = glyfs.at(*f.glyf);
      const uint16_t metrics = u16_at(plan.tables[*f.hhea].original(input), hhea::kNumberOfHMetricsOffset);
      applies = applies && glyf.agreed && number_of_h_metrics.value_or(metrics) == metrics &&
                num_glyphs.value_or(num_glyphs_of(f)) == num_glyphs_of(f);
      number_of_h_metrics = metrics;
      num_glyphs = num_glyphs_of(f);
      x_mins.push_back(glyf.summary.x_mins);
    }
    if (!layout.transform_hmtx || !applies || x_mins.empty()) continue;
    ByteBuffer transformed;
    Table& hmtx = plan.tables[h];
    if (transform_hmtx(hmtx.original(input), *number_of_h_metrics, *num_glyphs, x_mins, transformed)) {
      hmtx.transformed = true;
      hmtx.transform_version = kHmtxTransform;
      hmtx.own_bytes = std::move(transformed);
    }
  }
  return Ok{};
}

// The tags that go first in each order, in that order; any other table
// follows in the font's record order.
std::span<const Tag> leading_tables(TableOrder order) {
  // Small tables of fields, then the names, the character map and post,
  // ahead of the outlines and the layout tables.
  static constexpr Tag kFieldsFirst[] = {Tag("head"), Tag("hhea"), Tag("maxp"), Tag("OS/2"),
                                         Tag("name"), Tag("cmap"), Tag("post")};
  // OpenType's recommended order for TrueType and for CFF fonts, glyf
  // before its loca as WOFF2 asks.
  static constexpr Tag kRecommended[] = {Tag("head"), Tag("hhea"), Tag("maxp"), Tag("OS/2"), Tag("hmtx"),
                                         Tag("LTSH"), Tag("VDMX"), Tag("hdmx"), Tag("cmap"), Tag("fpgm"),
                                         Tag("prep"), Tag("cvt "), Tag("glyf"), Tag("loca"), Tag("kern"),
                                         Tag("name"), Tag("post"), Tag("gasp"), Tag("PCLT"), Tag("CFF ")};
  switch (order) {
    case TableOrder::FieldsFirst: return kFieldsFirst;
    case TableOrder::Recommended: return kRecommended;
    case TableOrder::Records: return {};
  }
  return {};
}

// The order of the table directory and of the data: font after font, each
// table once, and every loca right after its glyf.
std::vector<uint32_t> directory_order(const Plan& plan, TableOrder table_order) {
  std::vector<uint32_t> order;
  std::vector<bool> placed(plan.tables.size(), false);
  order.reserve(plan.tables.size());
  auto place = [&](uint32_t t) {
    if (placed[t]) return;
    placed[t] = true;
    order.push_back(t);
  };
  auto place_with_loca = [&](const Font& f, uint32_t t) {
    if (t == f.glyf || t == f.loca) {
      place(*f.glyf);
      place(*f.loca);
    } else {
      place(t);
    }
  };
  for (const Font& f : plan.fonts) {
    for (Tag leading : leading_tables(table_order)) {
      for (uint32_t t : f.tables) {
        if (plan.tables[t].tag == leading) place_with_loca(f, t);
      }
    }
    for (uint32_t t : f.tables) place_with_loca(f, t);
  }
  return order;
}

constexpr uint64_t pad4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

}  // namespace

Result<PreparedWoff2, Error> build_woff2_parts(std::span<const uint8_t> input, const Woff2Layout& layout) {
  Result<SfntFile, Error> file = read_sfnt_file(input);
  if (!file) return Fail{file.error()};
  Result<Plan, Error> plan = collect_tables(*file, input);
  if (!plan) return Fail{plan.error()};
  Status<Error> transformed = transform_tables(input, layout, *plan);
  if (!transformed) return Fail{transformed.error()};

  const std::vector<uint32_t> order = directory_order(*plan, layout.order);
  std::vector<uint16_t> position(plan->tables.size(), 0);
  for (size_t i = 0; i < order.size(); ++i) position[order[i]] = static_cast<uint16_t>(i);

  PreparedWoff2 out;
  uint64_t block_size = 0;
  uint64_t sfnt_size = 0;  // totalSfntSize: the sfnt's headers, and each table padded to 4 bytes
  for (uint32_t t : order) {
    const Table& table = plan->tables[t];
    block_size += table.stored(input).size();
    sfnt_size += pad4(table.length);
  }
  if (block_size > UINT32_MAX) return Fail{Error::EncodedTooLarge};
  out.block.reserve(static_cast<size_t>(block_size));
  for (uint32_t t : order) {
    Table& table = plan->tables[t];
    Woff2TableEntry e;
    e.tag = table.tag;
    e.transform_version = table.transform_version;
    e.orig_length = table.length;
    if (table.transformed) e.transform_length = static_cast<uint32_t>(table.stored(input).size());
    put_table_directory_entry(out.directories, e);
    out.block.append(table.stored(input));
    // A transformed glyf can be far larger than the input (a repeated
    // flag stands for up to 256 points): it is not held twice.
    table.own_bytes.reset();
  }

  if (file->collection) {
    std::vector<Woff2CollectionFont> fonts;
    fonts.reserve(plan->fonts.size());
    // The TTC header: tag, version, numFonts, an offset per font, and in
    // version 2.0 the three DSIG fields.
    sfnt_size += 12 + 4 * uint64_t{plan->fonts.size()} + (file->collection_version == 0x00020000 ? 12 : 0);
    for (const Font& f : plan->fonts) {
      Woff2CollectionFont c;
      c.flavor = f.sfnt_version;
      c.indices.reserve(f.tables.size());
      for (uint32_t t : f.tables) c.indices.push_back(position[t]);
      sfnt_size += 12 + 16 * uint64_t{f.tables.size()};
      fonts.push_back(std::move(c));
    }
    put_collection_directory(out.directories, file->collection_version, fonts);
    out.header.flavor = flavors::kCollection;
  } else {
    sfnt_size += 12 + 16 * uint64_t{plan->fonts[0].tables.size()};
    // The flavor "true" is written as the TrueType version that WOFF2 names.
    const Tag v = plan->fonts[0].sfnt_version;
    out.header.flavor = v == flavors::kAppleTrueType ? flavors::kTrueType : v;
  }
  if (sfnt_size > UINT32_MAX) return Fail{Error::EncodedTooLarge};
  out.header.num_tables = static_cast<uint16_t>(order.size());
  out.header.total_sfnt_size = static_cast<uint32_t>(sfnt_size);
  const uint32_t revision = load_u32_unchecked(plan->tables[*plan->fonts[0].head].original(input).data() +
                                               head::kFontRevisionOffset);
  out.header.major_version = static_cast<uint16_t>(revision >> 16);
  out.header.minor_version = static_cast<uint16_t>(revision);
  return out;
}

Result<ByteBuffer, Error> assemble_woff2_file(const PreparedWoff2& prepared, std::span<const uint8_t> compressed) {
  const uint64_t length = pad4(kWoff2HeaderSize + prepared.directories.size() + compressed.size());
  if (length > UINT32_MAX) return Fail{Error::EncodedTooLarge};
  Woff2HeaderFields h = prepared.header;
  h.length = static_cast<uint32_t>(length);
  h.total_compressed_size = static_cast<uint32_t>(compressed.size());
  ByteBuffer out;
  out.reserve(static_cast<size_t>(length));
  put_woff2_header(out, h);
  out.append(prepared.directories.bytes());
  out.append(compressed);
  out.pad_to_4();
  return out;
}

}  // namespace unwoff2
