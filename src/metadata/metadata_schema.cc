/*
 * Checks parsed metadata against a table of rules looked up by element name, and turns what breaks
 * them into problems with conformance codes. check_metadata_xml parses first and stops at a parse
 * failure; otherwise SchemaCheck walks the tree from its root, where root() handles <metadata>
 * itself and element() recurses through what lies below. An element that its parent does not allow
 * is reported and its subtree skipped, so rules are looked up just for names that were let
 * through. Both methods report through add(), which lists problems up to a limit and counts the
 * rest for one closing entry.
 */
#include "metadata/metadata_schema.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "metadata/xml_document.h"

namespace unwoff2 {

namespace {

// The schema as the format's text gives it, where the text and the RelaxNG
// schema differ (the text prevails): description takes a url attribute,
// extension may occur more than once, and the id attributes of license and
// extension are any string, not only an NCName.
//
// The conformance statements that the schema's rules carry. A rule with
// no statement of its own is the schema's: conform-metadata-schemavalid.
constexpr std::string_view kSchemaValid = "conform-metadata-schemavalid";
constexpr std::string_view kWellFormed = "conform-metadata-wellformed";
constexpr std::string_view kEncoding = "conform-metadata-encoding";
constexpr std::string_view kTextRequired = "conform-localizable-text-required";

// Attributes of the text-like elements (text, div, span, name, value). A
// lang attribute without the xml prefix is taken as xml:lang, as older
// metadata has it.
using Names = std::span<const std::string_view>;
constexpr std::string_view kTextAttributes[] = {"xml:lang", "lang", "dir", "class"};

// What one element may hold.
struct Rule {
  // A view, so the array behind it must have static storage, as the constants below do.
  Names attributes;                     // allowed
  std::string_view required_attribute;  // empty: none
  std::string_view required_code;       // its statement
  Names children;                       // allowed child elements
  bool text_allowed = false;            // character data of its own
};

constexpr std::string_view kId[] = {"id"};
constexpr std::string_view kVendorAttributes[] = {"name", "dir", "class", "url"};
constexpr std::string_view kCreditAttributes[] = {"name", "role", "url", "dir", "class"};
constexpr std::string_view kUrl[] = {"url"};
constexpr std::string_view kUrlId[] = {"url", "id"};
constexpr std::string_view kLicenseeAttributes[] = {"name", "dir", "class"};
constexpr std::string_view kCredit[] = {"credit"};
constexpr std::string_view kText[] = {"text"};
constexpr std::string_view kNameItem[] = {"name", "item"};
constexpr std::string_view kNameValue[] = {"name", "value"};
constexpr std::string_view kDivSpan[] = {"div", "span"};
constexpr std::string_view kSpan[] = {"span"};

// The rules are static, so the pointer stays valid after the call. A name without a rule,
// <metadata> included, gives null; element() does not test for that, so a name added to a child
// list needs a branch here as well.
const Rule* rule_for(std::string_view name) {
  static constexpr Rule kUniqueidRule{kId, "id", "conform-metadata-id-required", {}};
  static constexpr Rule kVendorRule{kVendorAttributes, "name", "conform-metadata-vendor-required", {}};
  // A rule says which children may occur, not how many must: that <credits> needs a <credit> is
  // tested at the end of element(), as are the other minimum counts.
  static constexpr Rule kCreditsRule{{}, {}, {}, kCredit};
  static constexpr Rule kCreditRule{kCreditAttributes, "name", "conform-creditnamerequired", {}};
  static constexpr Rule kDescriptionRule{kUrl, {}, {}, kText};
  static constexpr Rule kLicenseRule{kUrlId, {}, {}, kText};
  static constexpr Rule kCopyrightRule{{}, {}, {}, kText};
  static constexpr Rule kLicenseeRule{kLicenseeAttributes, "name", "conform-licensee-required", {}};
  static constexpr Rule kExtensionRule{kId, {}, {}, kNameItem};
  static constexpr Rule kItemRule{kId, {}, {}, kNameValue};
  // No children at all: a <span> inside <name> or <value> is reported, while the same <span>
  // inside <text> is allowed.
  static constexpr Rule kNameRule{kTextAttributes, {}, {}, {}, true};
  static constexpr Rule kTextRule{kTextAttributes, {}, {}, kDivSpan, true};
  // A <span> may nest in itself but not hold a <div>, whereas <div> shares the rule of <text> and
  // may hold both.
  static constexpr Rule kSpanRule{kTextAttributes, {}, {}, kSpan, true};
  if (name == "uniqueid") return &kUniqueidRule;
  if (name == "vendor") return &kVendorRule;
  if (name == "credits") return &kCreditsRule;
  if (name == "credit") return &kCreditRule;
  if (name == "description") return &kDescriptionRule;
  if (name == "license") return &kLicenseRule;
  if (name == "copyright" || name == "trademark") return &kCopyrightRule;
  if (name == "licensee") return &kLicenseeRule;
  if (name == "extension") return &kExtensionRule;
  if (name == "item") return &kItemRule;
  if (name == "name" || name == "value") return &kNameRule;
  if (name == "text" || name == "div") return &kTextRule;
  if (name == "span") return &kSpanRule;
  return nullptr;
}

bool contains(Names list, std::string_view s) {
  for (std::string_view x : list) {
    if (x == s) return true;
  }
  return false;
}

// XML Schema's decimal: an optional sign, digits with at most one '.', and
// surrounding white space.
bool is_decimal(std::string_view v) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  // Trimming spaces is enough for literal white space, because the reader has already turned tabs
  // and line breaks in attribute values into spaces.
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) v.remove_prefix(1);
  bool digit = false, point = false;
  for (char c : v) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c == '.' && !point) point = true;
    else return false;
  }
  // Needs one digit somewhere: "1.0", "1." and ".5" pass, while "", "+" and "." fail. A second '.'
  // has already failed in the loop.
  return digit;
}

class SchemaCheck {
 public:
  SchemaCheck(const XmlDocument& doc, Problems& problems) : doc_(doc), problems_(problems) {}

  // Problems past the first kMaxMetadataProblems, counted but not listed.
  uint64_t unlisted() const { return unlisted_; }

  void root() {
    // The reader appends an element once its start tag is complete, before any of its children, so
    // the root is at index 0. A successful parse has at least this one.
    const XmlElement& m = doc_.elements[0];
    if (m.name != "metadata") {
      add("conform-metadataelement-required", "The root element is <" + m.name + ">, not <metadata>");
      // With another root the rules below have nothing to apply to, so this stays the single
      // problem of the schema.
      return;
    }
    const XmlAttribute* version = nullptr;
    for (const XmlAttribute& a : m.attributes) {
      if (a.name == "version") version = &a;
      else add(kSchemaValid, "Attribute " + a.name + " is not allowed on <metadata>");
    }
    if (version == nullptr) add("conform-metadataversion-required", "<metadata> has no version attribute");
    else if (!is_decimal(version->value)) add(kSchemaValid, "The version of <metadata> is not a number");
    if (m.has_text) add(kSchemaValid, "<metadata> holds text");

    constexpr std::array<std::string_view, 8> kOnce = {"uniqueid", "vendor",    "credits",   "description",
                                                        "license",  "copyright", "trademark", "licensee"};
    // Occurrences by position in kOnce. <extension> is left out of that list and named separately
    // below, as it may repeat.
    std::array<int, kOnce.size()> seen{};
    for (uint32_t c : m.children) {
      const std::string& n = doc_.elements[c].name;
      bool known = n == "extension";
      for (size_t i = 0; i < kOnce.size(); ++i) {
        if (n == kOnce[i]) {
          known = true;
          // Comparing with 2 reports a repeated element once however often it occurs: three
          // <vendor> elements give one problem here, and the content of all three is still
          // checked.
          if (++seen[i] == 2) add(kSchemaValid, "<" + n + "> occurs more than once");
        }
      }
      if (!known) {
        add(kSchemaValid, "Element <" + n + "> is not allowed in <metadata>");
        // Going on to element() would dereference a null rule for a name that has none.
        continue;
      }
      element(c);
    }
  }

 private:
  void add(std::string_view code, std::string message) {
    // The limit applies to the size of the shared list, which starts empty in check_metadata_xml,
    // so the parse order decides which problems are listed.
    if (problems_.size() >= kMaxMetadataProblems) {
      ++unlisted_;
      return;
    }
    problems_.push_back(Problem{std::string(code), std::move(message), false});
  }

  // Checks element `index`, which its parent allows, and what it holds.
  void element(uint32_t index) {
    const XmlElement& e = doc_.elements[index];
    // Safe to dereference because callers pass just names that root() or a rule's child list
    // allows, and those have a rule.
    const Rule& rule = *rule_for(e.name);
    // Starts out true when the rule requires nothing, so the test after the loop needs no second
    // case.
    bool has_required = rule.required_attribute.empty();
    for (const XmlAttribute& a : e.attributes) {
      if (!contains(rule.attributes, a.name)) {
        add(kSchemaValid, "Attribute " + a.name + " is not allowed on <" + e.name + ">");
        // Skips the test of dir as well: on an element that does not take dir, a bad value gives
        // one problem, not two.
        continue;
      }
      if (a.name == rule.required_attribute) has_required = true;
      if (a.name == "dir" && a.value != "ltr" && a.value != "rtl") {
        add(kSchemaValid, "The dir attribute of <" + e.name + "> is neither ltr nor rtl");
      }
    }
    // Presence is what counts; an attribute with an empty value, such as id="", satisfies the
    // rule.
    if (!has_required) {
      add(rule.required_code, "<" + e.name + "> has no " + std::string(rule.required_attribute) + " attribute");
    }
    if (e.has_text && !rule.text_allowed) add(kSchemaValid, "<" + e.name + "> holds text");

    int texts = 0, names = 0, values = 0, items = 0, credits = 0;
    for (uint32_t c : e.children) {
      const std::string& n = doc_.elements[c].name;
      if (!contains(rule.children, n)) {
        add(kSchemaValid, "Element <" + n + "> is not allowed in <" + e.name + ">");
        continue;
      }
      texts += n == "text";
      names += n == "name";
      values += n == "value";
      items += n == "item";
      credits += n == "credit";
      // The recursion is bounded, since the reader refuses documents nested deeper than
      // kMaxXmlDepth.
      element(c);
    }
    // <license> is not among these: its rule allows <text> but does not demand it.
    if ((e.name == "description" || e.name == "copyright" || e.name == "trademark") && texts == 0) {
      add(kTextRequired, "<" + e.name + "> has no <text> element");
    }
    if (e.name == "credits" && credits == 0) add(kSchemaValid, "<credits> has no <credit> element");
    if (e.name == "extension" && items == 0) add("conform-extension-itemrequired", "<extension> has no <item> element");
    // An <item> with neither child gets two problems, one for each missing element.
    if (e.name == "item" && names == 0) add("conform-namerequired", "<item> has no <name> element");
    if (e.name == "item" && values == 0) add("conform-valuerequired", "<item> has no <value> element");
  }

  const XmlDocument& doc_;
  Problems& problems_;
  uint64_t unlisted_ = 0;
};

}  // namespace

Problems check_metadata_xml(std::string_view xml) {
  Problems problems;
  Result<XmlDocument, XmlProblem> doc = read_xml(xml);
  if (!doc) {
    const XmlProblem& p = doc.error();
    // The remaining kind, Unsupported, has no statement of its own and is reported under the
    // schema's general code.
    const std::string_view code = p.kind == XmlProblem::Kind::Encoding     ? kEncoding
                                  : p.kind == XmlProblem::Kind::WellFormed ? kWellFormed
                                                                           : kSchemaValid;
    problems.push_back(Problem{std::string(code), p.message, false});
    return problems;
  }
  // `check` keeps references to the document and the list, so both must outlive it.
  SchemaCheck check(*doc, problems);
  check.root();
  // Every problem that the schema's rules find breaks the schema's validity.
  if (check.unlisted() > 0) {
    // With 130 problems found, 100 are listed and this entry says 30 more. It bypasses add(),
    // which would count it instead of listing it, so the list can reach kMaxMetadataProblems + 1.
    const std::string count = std::to_string(check.unlisted());
    problems.push_back(
        Problem{std::string(kSchemaValid), count + " more problems of the metadata schema are not listed", false});
  }
  return problems;
}

}  // namespace unwoff2
