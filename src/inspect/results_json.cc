/*
 * Writes the results of inspection and validation as JSON text. One JsonText goes by reference
 * through the helpers, so keys come out in the order of the calls. woff2_fields and woff_fields
 * add to the object that inspect_json has already opened, while table opens and closes one of its
 * own. Each begin call has to be matched by its end call before take() hands over the text.
 */
#include "inspect/results_json.h"

#include "base/json_text.h"

namespace unwoff2 {

namespace {

void woff2_fields(const FileInfo& info, JsonText& json) {
  const Woff2HeaderBlocks& h = info.woff2;
  json.key("length").number(h.length);
  // Counted from the entries themselves, so the number agrees with the length of the tables array
  // written later.
  json.key("numTables").number(info.tables.size());
  json.key("totalSfntSize").number(h.total_sfnt_size);
  json.key("totalCompressedSize").number(h.total_compressed_size);
  json.key("majorVersion").number(h.major_version);
  json.key("minorVersion").number(h.minor_version);
  json.key("metaOffset").number(h.meta_offset);
  json.key("metaLength").number(h.meta_length);
  json.key("metaOrigLength").number(h.meta_orig_length);
  json.key("privOffset").number(h.priv_offset);
  json.key("privLength").number(h.priv_length);
}

void woff_fields(const FileInfo& info, JsonText& json) {
  const WoffHeader& h = info.woff;
  json.key("length").number(h.length);
  json.key("numTables").number(info.tables.size());
  json.key("totalSfntSize").number(h.total_sfnt_size);
  json.key("majorVersion").number(h.major_version);
  json.key("minorVersion").number(h.minor_version);
  json.key("metaOffset").number(h.meta_offset);
  json.key("metaLength").number(h.meta_length);
  json.key("metaOrigLength").number(h.meta_orig_length);
  json.key("privOffset").number(h.priv_offset);
  json.key("privLength").number(h.priv_length);
}

// Writes only the group of fields that the file's format fills. The other groups still hold their
// defaults, and writing them would show zeros that look like values read from the file.
void table(const FileInfo& info, const TableInfo& t, JsonText& json) {
  json.begin_object();
  json.key("tag").tag(t.tag);
  if (info.format == FileFormat::Woff) {
    json.key("origLength").number(t.orig_length);
    json.key("compLength").number(t.comp_length);
    json.key("offset").number(t.offset);
    json.key("origChecksum").number(t.orig_checksum);
  } else if (info.format == FileFormat::Woff2) {
    json.key("transformVersion").number(t.transform_version);
    json.key("transformed").boolean(t.transformed);
    json.key("origLength").number(t.orig_length);
    // The key is missing, not 0 or null, for a table without a transformed length.
    if (t.transform_length) json.key("transformLength").number(*t.transform_length);
  } else {
    json.key("checksum").number(t.checksum);
    json.key("offset").number(t.offset);
    json.key("length").number(t.length);
  }
  json.end_object();
}

const char* format_name(FileFormat f) {
  switch (f) {
    case FileFormat::Woff2: return "woff2";
    case FileFormat::Woff: return "woff";
    case FileFormat::Sfnt: return "sfnt";
    case FileFormat::Collection: return "collection";
  }
  // Reached only if the value is none of the enumerators, since each of the four cases returns.
  return "";
}

}  // namespace

std::string inspect_json(const FileInfo& info, const std::optional<std::string>& metadata) {
  JsonText json;
  json.begin_object();
  json.key("format").string(format_name(info.format));
  json.key("flavor").tag(info.flavor);
  if (info.format == FileFormat::Woff2) woff2_fields(info, json);
  if (info.format == FileFormat::Woff) woff_fields(info, json);
  // A WOFF2 file that holds a collection keeps the format Woff2, so the format alone would miss it
  // and the flavor is tested as well.
  const bool collection = info.format == FileFormat::Collection || info.flavor == flavors::kCollection;
  if (collection) json.key("collectionVersion").number(info.collection_version);
  // The WOFF formats have written this key among their header fields, so writing it for them here
  // would repeat it.
  if (info.format == FileFormat::Sfnt) json.key("numTables").number(info.tables.size());
  json.key("tables").begin_array();
  for (const TableInfo& t : info.tables) table(info, t, json);
  json.end_array();
  json.key("fonts").begin_array();
  for (const FontInfo& f : info.fonts) {
    json.begin_object();
    json.key("flavor").tag(f.flavor);
    json.key("tables").begin_array();
    // These are positions in the tables array above, which therefore has to keep the vector's
    // order without gaps: 0, 2 means its first and third objects.
    for (uint32_t i : f.table_indices) json.number(i);
    json.end_array();
    json.end_object();
  }
  json.end_array();
  // An absent value leaves the key out, while an empty string is still written.
  if (metadata) json.key("metadata").string(*metadata);
  json.end_object();
  return json.take();
}

std::string problems_json(const Problems& problems) {
  JsonText json;
  json.begin_object();
  // One problem is enough to make this false, even if its fatal flag is not set.
  json.key("valid").boolean(problems.empty());
  json.key("problems").begin_array();
  for (const Problem& p : problems) {
    json.begin_object();
    json.key("code").string(p.code);
    json.key("message").string(p.message);
    json.key("fatal").boolean(p.fatal);
    json.end_object();
  }
  json.end_array();
  json.end_object();
  return json.take();
}

}  // namespace unwoff2
