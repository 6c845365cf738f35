/*
 * Parses metadata XML into a flat vector of elements that name their children by index, keeping
 * names, attributes and whether an element holds text, but not the text itself. read_xml refuses
 * UTF-16 and checks all characters in one pass, which lets Reader scan plain bytes afterwards.
 * Reader::document then takes the declaration, the prolog, the root's tree and what trails it, in
 * that order, with each step moving the shared position pos_ past what it consumed. The first
 * failure ends the parse and is handed up as an XmlProblem, without a partial document.
 */
#include "metadata/xml_document.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

namespace unwoff2 {

namespace {

using Kind = XmlProblem::Kind;

Fail<XmlProblem> problem(Kind kind, std::string message) { return Fail{XmlProblem{kind, std::move(message)}}; }
Fail<XmlProblem> malformed(std::string message) { return problem(Kind::WellFormed, std::move(message)); }

// XML's Char production: tab, line feed, carriage return and every code
// point from U+0020 up, less the surrogates, U+FFFE and U+FFFF.
bool is_xml_char(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The code points of well-formed UTF-8 (no overlong forms, no surrogates),
// each tested against is_xml_char.
std::optional<XmlProblem> check_characters(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    uint32_t c = 0;
    size_t n = 0;
    // The ranges leave out C0 and C1, which could start nothing but overlong forms, and F5 and up,
    // which lie past U+10FFFF. A stray continuation byte, 80 to BF, fails here too.
    if (b < 0x80) { c = b; n = 1; }
    else if (b >= 0xC2 && b <= 0xDF) { c = b & 0x1Fu; n = 2; }
    else if (b >= 0xE0 && b <= 0xEF) { c = b & 0x0Fu; n = 3; }
    else if (b >= 0xF0 && b <= 0xF4) { c = b & 0x07u; n = 4; }
    else return XmlProblem{Kind::Encoding, "Metadata is not valid UTF-8"};
    // Must come before the loop, which would otherwise read past the end when the text stops
    // inside a sequence.
    if (s.size() - i < n) return XmlProblem{Kind::Encoding, "Metadata is not valid UTF-8"};
    for (size_t k = 1; k < n; ++k) {
      const uint8_t t = static_cast<uint8_t>(s[i + k]);
      if ((t & 0xC0) != 0x80) return XmlProblem{Kind::Encoding, "Metadata is not valid UTF-8"};
      // Each continuation byte adds six bits: for E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC.
      c = c << 6 | (t & 0x3Fu);
    }
    // Two-byte forms need no test, as their lead bytes start at C2. E0 9F BF, for example, decodes
    // to 0x7FF, which fits in two bytes and is refused.
    const bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return XmlProblem{Kind::Encoding, "Metadata is not valid UTF-8"};
    }
    // The encoding is right but the character is not, so the kind differs from the failures above,
    // and with it the conformance code that the schema check reports.
    if (!is_xml_char(c)) return XmlProblem{Kind::WellFormed, "Metadata holds a character that XML does not allow"};
    i += n;
  }
  return std::nullopt;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Names: ASCII letters, '_' and ':' may start one, digits, '-' and '.' may
// follow; every non-ASCII character is taken as a name character (the
// schema's names are all ASCII, so nothing it accepts depends on the
// finer Unicode classes).
bool is_name_start(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would fail the last comparison
  // without this cast.
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Folds ASCII letters and nothing else, so the result does not depend on the locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Expects a code point that is_xml_char has accepted; it tests neither surrogates nor the upper
// limit itself.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The shift binds tighter than the '|'. U+00E9 gives C3 (0xC0 | 3) and then A9 (0x80 | 0x29).
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Expects text that check_characters has passed. Good for one parse: document() moves doc_ out at
// its end, and pos_ is not set back.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  Result<XmlDocument, XmlProblem> document() {
    if (starts_with("\xEF\xBB\xBF")) pos_ += 3;
    // The character after "<?xml" is tested so that an instruction whose target merely begins that
    // way, such as <?xml-stylesheet ...?>, is left to misc().
    if (starts_with("<?xml") && pos_ + 5 < s_.size() && (is_space(s_[pos_ + 5]) || s_[pos_ + 5] == '?')) {
      Status<XmlProblem> decl = declaration();
      if (!decl) return Fail{decl.error()};
    }
    Status<XmlProblem> prolog = misc(true);
    if (!prolog) return Fail{prolog.error()};
    // Also the answer for empty text, or text that ends within the prolog, since starts_with is
    // then false.
    if (!starts_with("<")) return malformed("Metadata has no root element");
    Status<XmlProblem> root = element_tree();
    if (!root) return Fail{root.error()};
    Status<XmlProblem> rest = misc(false);
    if (!rest) return Fail{rest.error()};
    if (pos_ < s_.size()) {
      return malformed(starts_with("<") ? "Metadata has more than one root element"
                                        : "Metadata has text after its root element");
    }
    // doc_ is a member, so without the move the whole tree would be copied.
    return std::move(doc_);
  }

 private:
  // substr requires pos_ to be at most the size. At the end of the text it yields an empty view,
  // so the tests for markup simply fail there.
  bool starts_with(std::string_view p) const { return s_.substr(pos_).starts_with(p); }
  void skip_space() {
    while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
  }
  // Returns an empty view and leaves pos_ in place when no name starts here; callers treat that as
  // an error. The view points into the text, not into a copy.
  std::string_view name() {
    const size_t start = pos_;
    if (pos_ < s_.size() && is_name_start(s_[pos_])) {
      ++pos_;
      while (pos_ < s_.size() && is_name_char(s_[pos_])) ++pos_;
    }
    return s_.substr(start, pos_ - start);
  }

  // <?xml version="1.x" encoding="..." standalone="..."?>: the version
  // first, and always there.
  Status<XmlProblem> declaration() {
    // Skips "<?xml", which document() has already matched.
    pos_ += 5;
    std::string_view names[] = {"version", "encoding", "standalone"};
    // Index of the first name still allowed. It only moves forward, which keeps the order, lets
    // encoding be left out and refuses repeats: version followed by standalone takes it from 0 to
    // 1, past encoding to 2, then to 3.
    size_t next = 0;
    for (;;) {
      const size_t before = pos_;
      skip_space();
      if (starts_with("?>")) {
        if (next == 0) return malformed("XML declaration without a version");
        pos_ += 2;
        break;
      }
      // No white space was skipped, so this item touches the one before it. The test follows the
      // one for "?>", which needs no space in front.
      if (pos_ == before) return malformed("Malformed XML declaration");
      const std::string_view n = name();
      // Fails both when the first item is not the version and when a later one is.
      if ((next == 0) != (n == "version")) return malformed("Malformed XML declaration");
      while (next < 3 && names[next] != n) ++next;
      if (next == 3) return malformed("Malformed XML declaration");
      skip_space();
      if (!starts_with("=")) return malformed("Malformed XML declaration");
      ++pos_;
      skip_space();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return malformed("Malformed XML declaration");
      const char quote = s_[pos_++];
      const size_t end = s_.find(quote, pos_);
      if (end == std::string_view::npos) return malformed("Malformed XML declaration");
      const std::string_view value = s_.substr(pos_, end - pos_);
      pos_ = end + 1;
      // "1.0" and "1.1" pass; "1." is too short, and "2.0" has the wrong start.
      if (n == "version" && !(value.size() >= 3 && value.starts_with("1.") &&
                              value.find_first_not_of("0123456789", 2) == std::string_view::npos)) {
        return malformed("Unknown XML version");
      }
      if (n == "encoding" && !equals_ignoring_case(value, "UTF-8")) {
        return problem(Kind::Encoding, "Metadata declares the encoding " + std::string(value) + ", not UTF-8");
      }
      if (n == "standalone" && value != "yes" && value != "no") return malformed("Malformed XML declaration");
      ++next;
    }
    return Ok{};
  }

  // Comments, processing instructions and white space; in the prolog also
  // one document type declaration.
  Status<XmlProblem> misc(bool prolog) {
    // Once set, a second declaration is no longer taken here; it reaches start_tag, which refuses
    // it as '<' that begins no tag.
    bool doctype_seen = false;
    for (;;) {
      skip_space();
      if (starts_with("<!--")) {
        Status<XmlProblem> c = comment();
        if (!c) return c;
      } else if (starts_with("<?")) {
        Status<XmlProblem> p = processing_instruction();
        if (!p) return p;
      } else if (prolog && !doctype_seen && starts_with("<!DOCTYPE")) {
        Status<XmlProblem> d = doctype();
        if (!d) return d;
        doctype_seen = true;
      } else {
        // Stops without judging what comes next: document() decides whether it is the root, stray
        // text or the proper end.
        return Ok{};
      }
    }
  }

  Status<XmlProblem> comment() {
    pos_ += 4;
    // The first "--" has to be the one that closes the comment, so "<!-- a --->" fails: its first
    // "--" is followed by '-'.
    const size_t end = s_.find("--", pos_);
    if (end == std::string_view::npos) return malformed("Unterminated comment");
    if (end + 2 >= s_.size() || s_[end + 2] != '>') return malformed("'--' inside a comment");
    pos_ = end + 3;
    return Ok{};
  }

  Status<XmlProblem> processing_instruction() {
    pos_ += 2;
    const std::string_view target = name();
    if (target.empty()) return malformed("Processing instruction without a target");
    // Refuses the target in any mix of cases, and also a real declaration that does not stand at
    // the start of the text.
    if (equals_ignoring_case(target, "xml")) return malformed("XML declaration out of place");
    const size_t end = s_.find("?>", pos_);
    if (end == std::string_view::npos) return malformed("Unterminated processing instruction");
    // Data must be set off from the target by white space; end == pos_ is the case without data,
    // as in <?a?>.
    if (end != pos_ && !is_space(s_[pos_])) return malformed("Malformed processing instruction");
    pos_ = end + 2;
    return Ok{};
  }

  // <!DOCTYPE name ExternalID?> with quoted literals; an internal subset
  // could declare entities, and is not taken.
  Status<XmlProblem> doctype() {
    pos_ += 9;
    const size_t before = pos_;
    skip_space();
    // name() runs just when white space was skipped, and moves pos_ past the name as a side
    // effect.
    if (pos_ == before || name().empty()) return malformed("Document type declaration without a name");
    while (pos_ < s_.size() && s_[pos_] != '>') {
      const char c = s_[pos_];
      if (c == '[') return problem(Kind::Unsupported, "Metadata has an internal DTD subset");
      // Jumps over a quoted literal as a whole, so that a '>' or '[' inside it neither ends the
      // declaration nor counts as a subset. pos_ lands on the closing quote, which the increment
      // below passes.
      if (c == '"' || c == '\'') {
        const size_t end = s_.find(c, pos_ + 1);
        if (end == std::string_view::npos) return malformed("Unterminated document type declaration");
        pos_ = end;
      }
      ++pos_;
    }
    if (pos_ >= s_.size()) return malformed("Unterminated document type declaration");
    ++pos_;
    return Ok{};
  }

  // A reference after its '&': appends its replacement to `out`.
  Status<XmlProblem> reference(std::string& out) {
    // The ';' found may belong to much later text when the '&' stands alone; the stretch between
    // then matches no reference below and fails.
    const size_t end = s_.find(';', pos_);
    if (end == std::string_view::npos || end == pos_) return malformed("'&' that begins no reference");
    const std::string_view ref = s_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (ref[0] == '#') {
      // The 'x' must be lower case: &#X41; is read as decimal and fails at its 'X'.
      const bool hex = ref.size() > 1 && ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) return malformed("Malformed character reference");
      // Leading zeros are allowed, as many as given; a value past the last
      // code point stays past it.
      uint32_t c = 0;
      for (char d : digits) {
        uint32_t v;
        if (d >= '0' && d <= '9') v = static_cast<uint32_t>(d - '0');
        else if (hex && d >= 'a' && d <= 'f') v = static_cast<uint32_t>(d - 'a' + 10);
        else if (hex && d >= 'A' && d <= 'F') v = static_cast<uint32_t>(d - 'A' + 10);
        else return malformed("Malformed character reference");
        // The cap also prevents wrap-around: the largest product, 0x110000 * 16 + 15, still fits
        // in 32 bits. Without it a long number could wrap to an allowed character.
        c = std::min<uint32_t>(c * (hex ? 16 : 10) + v, 0x110000);
      }
      // Catches the capped value 0x110000 as well as &#0; and surrogates, which append_utf8 does
      // not test for.
      if (!is_xml_char(c)) return malformed("Character reference to a character that XML does not allow");
      append_utf8(out, c);
      return Ok{};
    }
    // These five names are the whole set, as doctype() refuses the internal subset in which a
    // document could declare more.
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "apos") out += '\'';
    else if (ref == "quot") out += '"';
    else return malformed("Reference to an undeclared entity &" + std::string(ref) + ";");
    return Ok{};
  }

  // The start tag at pos_ ('<' and a name), as a new element; sets `empty`
  // for a tag that ends in "/>".
  Result<uint32_t, XmlProblem> start_tag(bool& empty) {
    ++pos_;
    // Built apart from doc_ and appended once the tag is complete, so a failing tag leaves no
    // half-filled element behind.
    XmlElement e;
    e.name = std::string(name());
    if (e.name.empty()) return malformed("'<' that begins no tag");
    // The names given so far, as views of the text: a set, as a tag may
    // hold as many attributes as the document has room for.
    std::unordered_set<std::string_view> names;
    for (;;) {
      const size_t before = pos_;
      skip_space();
      if (starts_with("/>")) {
        pos_ += 2;
        empty = true;
        break;
      }
      if (starts_with(">")) {
        ++pos_;
        empty = false;
        break;
      }
      // Reached without white space before the next item, as in a="1"b="2", or when a name is
      // followed by a character that cannot belong to it.
      if (pos_ == before) return malformed("Malformed start tag <" + e.name + ">");
      XmlAttribute a;
      const std::string_view attribute_name = name();
      a.name = std::string(attribute_name);
      if (a.name.empty()) return malformed("Malformed start tag <" + e.name + ">");
      skip_space();
      if (!starts_with("=")) return malformed("Attribute " + a.name + " without a value");
      ++pos_;
      skip_space();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) {
        return malformed("Attribute " + a.name + " without a quoted value");
      }
      const char quote = s_[pos_++];
      for (;;) {
        if (pos_ >= s_.size()) return malformed("Unterminated attribute value");
        const char c = s_[pos_];
        // Just the quote that opened the value closes it; the other kind is ordinary content.
        if (c == quote) break;
        if (c == '<') return malformed("'<' in the value of attribute " + a.name);
        if (c == '&') {
          ++pos_;
          // The replacement goes straight into the value, past the tests and the normalization of
          // this loop: &lt; may stand for '<', &quot; does not end the value, and &#10; stays a
          // line feed.
          Status<XmlProblem> r = reference(a.value);
          if (!r) return Fail{r.error()};
          continue;
        }
        // White space is normalized to spaces, as XML asks.
        a.value += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
        ++pos_;
      }
      ++pos_;
      // Inserts the view into the text rather than one of a.name, whose string is moved away on
      // the next line and would leave the set dangling.
      if (!names.insert(attribute_name).second) return malformed("Attribute " + a.name + " given twice");
      e.attributes.push_back(std::move(a));
    }
    doc_.elements.push_back(std::move(e));
    // The index, not a pointer, is handed out, because a later push_back may move the elements.
    return static_cast<uint32_t>(doc_.elements.size() - 1);
  }

  // The root element and everything inside it, without recursion: `open`
  // holds the elements whose end tags are still to come.
  Status<XmlProblem> element_tree() {
    std::vector<uint32_t> open;
    std::string scratch;
    for (;;) {
      // The order of these tests matters: the more specific markup also begins with '<', so the
      // plain start tag has to come after all of it.
      if (starts_with("</")) {
        pos_ += 2;
        const std::string_view n = name();
        skip_space();
        if (!starts_with(">")) return malformed("Malformed end tag");
        ++pos_;
        if (open.empty() || doc_.elements[open.back()].name != n) {
          return malformed("End tag </" + std::string(n) + "> does not match the open element");
        }
        open.pop_back();
        // The root has just been closed. What follows it is left to document().
        if (open.empty()) return Ok{};
      } else if (starts_with("<!--")) {
        Status<XmlProblem> c = comment();
        if (!c) return c;
      } else if (starts_with("<![CDATA[")) {
        // Character data, which only an element may hold.
        if (open.empty()) return malformed("Metadata has text before its root element");
        pos_ += 9;
        const size_t end = s_.find("]]>", pos_);
        if (end == std::string_view::npos) return malformed("Unterminated CDATA section");
        // References are not expanded in a CDATA section, so looking for a byte that is not white
        // space is enough.
        for (size_t i = pos_; i < end; ++i) {
          if (!is_space(s_[i])) doc_.elements[open.back()].has_text = true;
        }
        pos_ = end + 3;
      } else if (starts_with("<?")) {
        Status<XmlProblem> p = processing_instruction();
        if (!p) return p;
      } else if (starts_with("<")) {
        // open.size() is the number of ancestors the new element would have, so one with
        // kMaxXmlDepth of them is refused even if it is empty. This also bounds the recursion of
        // the schema check.
        if (open.size() >= kMaxXmlDepth) return problem(Kind::Unsupported, "Metadata elements are nested too deeply");
        bool empty = false;
        Result<uint32_t, XmlProblem> e = start_tag(empty);
        if (!e) return Fail{e.error()};
        // The parent is looked up after start_tag, whose push_back may have moved the elements; a
        // reference taken earlier could dangle.
        if (!open.empty()) doc_.elements[open.back()].children.push_back(*e);
        // An empty tag has no end tag to wait for, so it is not opened; if it is the root, the
        // tree is already complete.
        if (!empty) open.push_back(*e);
        else if (open.empty()) return Ok{};
      } else if (open.empty()) {
        return malformed("Metadata has text before its root element");
      } else if (pos_ >= s_.size()) {
        return malformed("Element <" + doc_.elements[open.back()].name + "> is not closed");
      } else {
        // Character data up to the next markup.
        XmlElement& parent = doc_.elements[open.back()];
        // Nothing in this loop appends an element, so `parent` stays valid throughout.
        while (pos_ < s_.size() && s_[pos_] != '<') {
          const char c = s_[pos_];
          if (c == '&') {
            ++pos_;
            scratch.clear();
            Status<XmlProblem> r = reference(scratch);
            if (!r) return r;
            // The replacement was built just to validate the reference and is dropped. Any
            // reference counts as text, even &#32;, unlike a literal space.
            parent.has_text = true;
            continue;
          }
          if (c == ']' && starts_with("]]>")) return malformed("']]>' in character data");
          if (!is_space(c)) parent.has_text = true;
          ++pos_;
        }
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  XmlDocument doc_;
};

}  // namespace

// Looks for UTF-16 before the character check, which would refuse the same bytes with a less
// telling message and, for the zero byte, as not well-formed instead of wrongly encoded. The
// explicit length 2 keeps the zero byte in the view.
Result<XmlDocument, XmlProblem> read_xml(std::string_view text) {
  // UTF-16 shows in its byte order mark, or, without one, in the zero byte
  // beside the '<' that begins every document.
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE") || text.starts_with(std::string_view("<\0", 2)) ||
      text.starts_with(std::string_view("\0<", 2))) {
    return problem(Kind::Encoding, "Metadata is encoded in UTF-16, not UTF-8");
  }
  // Has to precede Reader, which takes all bytes from 0x80 up as name characters and does not
  // validate them again.
  if (std::optional<XmlProblem> p = check_characters(text)) return Fail{std::move(*p)};
  return Reader(text).document();
}

}  // namespace unwoff2
