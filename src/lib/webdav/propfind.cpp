// The multistatus reader: a small streaming XML tokenizer of our own (no
// DTD, no entities beyond the five predefined ones and character
// references) and the listing helpers built on it.
#include <algorithm>
#include <unordered_map>
#include <nlohmann/json.hpp>

#include "webdav/entry.h"
#include "webdav/text.h"

namespace orv {
namespace {

// Resolves the predefined entities and character references; nullopt when
// a reference is unknown, unterminated or names no character.
std::optional<std::string> unescape(std::string_view raw) {
  // Copies bytes up to an ampersand, then reads up to the next semicolon as the reference:
  // "a&amp;b" gives "a&b" and "&#x41;" gives "A". An ampersand with no later semicolon fails the
  // whole text.
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    size_t semi = raw.find(';', i + 1);
    if (semi == std::string_view::npos) return std::nullopt;
    std::string_view ref = raw.substr(i + 1, semi - i - 1);
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "apos") out += '\'';
    else if (ref == "quot") out += '"';
    else if (ref.size() >= 2 && ref[0] == '#') {
      bool hex = ref[1] == 'x';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      // Allowing at most eight digits keeps v within 32 bits in either base before the range check
      // below.
      if (digits.empty() || digits.size() > 8) return std::nullopt;
      uint32_t v = 0;
      for (char d : digits) {
        int x;
        if (d >= '0' && d <= '9') x = d - '0';
        else if (hex && d >= 'a' && d <= 'f') x = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F') x = d - 'A' + 10;
        else return std::nullopt;
        v = v * (hex ? 16 : 10) + static_cast<uint32_t>(x);
      }
      // Zero, values past U+10FFFF and UTF-16 surrogates name no character.
      if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
      append_utf8(out, v);
    } else {
      return std::nullopt;
    }
    i = semi + 1;
  }
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using Bindings = std::vector<std::pair<std::string, std::string>>;  // prefix ("" = default) -> URI

// Namespace declarations among a start tag's attributes.
Bindings namespace_declarations(std::string_view attrs) {
  // Walks name=value pairs and skips anything not of that shape; an unterminated quote ends the
  // scan. Only xmlns and xmlns:p attributes are kept, in the order they are written.
  Bindings out;
  size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() && is_space(attrs[i])) ++i;
    size_t name_start = i;
    while (i < attrs.size() && attrs[i] != '=' && !is_space(attrs[i])) ++i;
    std::string_view name = attrs.substr(name_start, i - name_start);
    while (i < attrs.size() && is_space(attrs[i])) ++i;
    if (i >= attrs.size() || attrs[i] != '=') {
      // An empty name here can only mean the scan reached the end, and stepping past it ends the
      // loop.
      if (i == name_start) ++i;
      continue;
    }
    ++i;
    while (i < attrs.size() && is_space(attrs[i])) ++i;
    if (i >= attrs.size() || (attrs[i] != '"' && attrs[i] != '\'')) continue;
    char q = attrs[i++];
    size_t end = attrs.find(q, i);
    if (end == std::string_view::npos) break;
    std::string_view raw = attrs.substr(i, end - i);
    i = end + 1;
    // A value whose references cannot be resolved is kept as written.
    std::string value = unescape(raw).value_or(std::string(raw));
    if (name == "xmlns") out.emplace_back("", value);
    else if (name.substr(0, 6) == "xmlns:") out.emplace_back(std::string(name.substr(6)), value);
  }
  return out;
}

enum class Prop { none, response, href, getetag, displayname, resourcetype, collection, getlastmodified,
                  getcontentlength, multistatus };

// Matches the lower-cased local name exactly. Any other name, including an unknown DAV: property,
// is Prop::none and is tracked only for nesting.
Prop prop_of(std::string_view local) {
  static const std::pair<const char*, Prop> table[] = {
      {"response", Prop::response},       {"href", Prop::href},
      {"getetag", Prop::getetag},         {"displayname", Prop::displayname},
      {"resourcetype", Prop::resourcetype}, {"collection", Prop::collection},
      {"getlastmodified", Prop::getlastmodified}, {"getcontentlength", Prop::getcontentlength},
      {"multistatus", Prop::multistatus}};
  for (auto& [n, p] : table)
    if (local == n) return p;
  return Prop::none;
}

// Past this nesting depth a body is no listing a server would send: reading
// stops there and the document counts as incomplete.
constexpr std::size_t kMaxDepth = 256;

// One open element. declared lets end() pop exactly the bindings this element pushed.
struct Frame {
  std::string name;                   // raw, for end-tag matching
  std::vector<std::string> declared;  // prefixes this element bound
  Prop prop = Prop::none;
};

class Reader {
 public:
  // Which property an element name stands for. A prefix bound to a
  // namespace decides by that namespace (DAV: only); unbound names follow
  // the literal rule: the bare name or "d:" and the bare name, any case.
  Prop classify(std::string_view raw) const {
    // Examples: "D:href" with D bound to DAV: is href, and with D bound to another URI it is none;
    // an unbound "D:HREF" matches by the literal d: rule; after xmlns="" the default prefix counts
    // as unbound.
    std::string lname = ascii_lower(utf8_lossy(raw));
    size_t colon = raw.find(':');
    std::string prefix = colon == std::string_view::npos ? "" : std::string(raw.substr(0, colon));
    const std::string* uri = lookup(prefix);
    if (uri && !(prefix.empty() && uri->empty())) {
      if (*uri != "DAV:") return Prop::none;
      return prop_of(colon == std::string_view::npos ? lname : lname.substr(colon + 1));
    }
    if (colon == std::string_view::npos) return prop_of(lname);
    if (lname.size() > 2 && lname.compare(0, 2, "d:") == 0) return prop_of(lname.substr(2));
    return Prop::none;
  }

  // The namespace a prefix is bound to where the reader stands: one look-up,
  // however deep the element.
  const std::string* lookup(const std::string& prefix) const {
    // scopes_ keeps one stack per prefix, so a stack emptied when its last scope closed counts as
    // unbound.
    auto it = scopes_.find(prefix);
    return it == scopes_.end() || it->second.empty() ? nullptr : &it->second.back();
  }

  // False once reading has to stop (the document nests too deep).
  bool reading() const { return !too_deep_; }

  void start(std::string_view name, std::string_view attrs, bool empty) {
    // Once this is set, reading() is false and read_propfind stops, so no later tag is read and
    // the document is marked incomplete.
    if (stack_.size() >= kMaxDepth) {
      too_deep_ = true;
      doc_.complete = false;
      return;
    }
    std::vector<std::string> declared;
    for (auto& [prefix, uri] : namespace_declarations(attrs)) {
      scopes_[prefix].push_back(std::move(uri));
      declared.push_back(std::move(prefix));
    }
    Prop p = classify(name);
    // The first element at depth zero decides the root; later top-level elements never change it.
    if (stack_.empty() && !root_seen_) {
      root_seen_ = true;
      root_is_multistatus_ = p == Prop::multistatus;
      // A self-closing multistatus root is a complete document with no entries.
      if (root_is_multistatus_ && empty) doc_.complete = true;
    }
    if (empty) {
      if (p == Prop::collection && in_resourcetype_) collection_ = true;
      // An empty element pushes no frame, so its bindings are released at once.
      unbind(declared);
    } else {
      switch (p) {
        case Prop::response: in_response_ = true; break;
        case Prop::href:
          // Only a response's own href names it; one inside a property (a
          // lock's token or owner, say) says nothing about where it is.
          if (!stack_.empty() && stack_.back().prop == Prop::response) {
            in_href_ = true;
            href_.clear();
          }
          break;
        case Prop::getetag: in_getetag_ = true; break;
        case Prop::displayname: in_displayname_ = true; break;
        case Prop::resourcetype: in_resourcetype_ = true; break;
        case Prop::collection: if (in_resourcetype_) collection_ = true; break;
        case Prop::getlastmodified: in_getlastmodified_ = true; break;
        case Prop::getcontentlength: in_getcontentlength_ = true; break;
        default: break;
      }
      // The frame is pushed only after the switch, so the href check above sees the parent element
      // at stack_.back().
      stack_.push_back({std::string(name), std::move(declared), p});
    }
  }

  void end(std::string_view name) {
    if (stack_.empty()) return;  // closes nothing: lost
    // The top frame is popped whatever name the end tag carries, so a mismatched end tag still
    // keeps depth and bindings in step.
    Frame top = std::move(stack_.back());
    stack_.pop_back();
    Prop p = classify(name);  // with the closed element's own bindings still in force
    unbind(top.declared);
    // Completeness is decided by classification alone, before the raw-name check below.
    if (stack_.empty() && root_is_multistatus_ && p == Prop::multistatus) doc_.complete = true;
    if (top.name != name) return;  // mismatched end tag: lost
    switch (p) {
      case Prop::response: finish_response(); break;
      case Prop::href: in_href_ = false; break;
      case Prop::getetag: in_getetag_ = false; break;
      case Prop::displayname: in_displayname_ = false; break;
      case Prop::resourcetype: in_resourcetype_ = false; break;
      case Prop::getlastmodified: in_getlastmodified_ = false; break;
      case Prop::getcontentlength: in_getcontentlength_ = false; break;
      default: break;
    }
  }

  void text(std::string_view raw) {
    // Text that fails to unescape counts as empty. Each run of text between two tags replaces the
    // value, so with a comment inside an href only the part after the comment remains.
    std::string t = unescape(raw).value_or("");
    if (in_href_) href_ = t;
    if (in_displayname_) displayname_ = t;
    if (in_getcontentlength_) size_ = parse_size(t);
    if (in_getetag_) {
      std::string_view v = trim_ws(t);
      // A blank value leaves etag_ as it was, which is normally absent.
      if (!v.empty()) etag_ = std::string(v);
    }
    if (in_getlastmodified_) {
      std::string_view v = trim_ws(t);
      if (!v.empty()) {
        mtime_ = std::string(v);
        // The text is kept even when parse_http_date rejects it, so mtime can be present while
        // mtime_ms is absent.
        mtime_ms_ = parse_http_date(v);
      }
    }
  }

  PropfindDocument take() { return std::move(doc_); }

 private:
  // One leading plus sign is allowed. Any other non-digit, an empty text or a value past
  // UINT64_MAX gives 0: "+42" is 42 and "18446744073709551616" is 0.
  static std::uint64_t parse_size(std::string_view t) {
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return 0;
      unsigned d = static_cast<unsigned>(c - '0');
      // Tests whether v * 10 + d would exceed UINT64_MAX before computing it.
      if (v > (UINT64_MAX - d) / 10) return 0;
      v = v * 10 + d;
    }
    return v;
  }

  void finish_response() {
    // A response without an href, or whose href text was empty, yields no entry, but its state is
    // still reset below.
    if (in_response_ && !href_.empty()) {
      WebDavEntry e;
      if (!trim_ws(displayname_).empty()) {
        e.name = displayname_;
      } else {
        // Name fallback: "/dav/docs/" loses its trailing slashes and becomes "docs"; an href made
        // only of slashes gives an empty name.
        std::string_view h = href_;
        while (!h.empty() && h.back() == '/') h.remove_suffix(1);
        size_t slash = h.rfind('/');
        e.name = std::string(slash == std::string_view::npos ? h : h.substr(slash + 1));
      }
      e.is_dir = collection_;
      e.path = href_;
      e.size = size_;
      e.etag = etag_;
      e.mtime = mtime_;
      e.mtime_ms = mtime_ms_;
      doc_.entries.push_back(std::move(e));
    }
    // Reset at every response end so no value carries over into the next response.
    href_.clear();
    displayname_.clear();
    etag_.reset();
    mtime_.reset();
    mtime_ms_.reset();
    size_ = 0;
    collection_ = false;
    in_response_ = false;
  }

  void unbind(const std::vector<std::string>& declared) {
    // Pops in reverse declaration order; each prefix's stack got one push per declaration, so a
    // prefix declared twice in one tag also balances.
    for (auto it = declared.rbegin(); it != declared.rend(); ++it) scopes_[*it].pop_back();
  }

  PropfindDocument doc_;
  std::vector<Frame> stack_;
  std::unordered_map<std::string, std::vector<std::string>> scopes_;  // prefix ("" = default) -> URIs, innermost last
  bool too_deep_ = false;
  bool root_seen_ = false, root_is_multistatus_ = false;
  bool in_response_ = false, in_href_ = false, in_getetag_ = false, in_displayname_ = false,
       in_resourcetype_ = false, in_getlastmodified_ = false, in_getcontentlength_ = false;
  std::string href_, displayname_;
  std::uint64_t size_ = 0;
  std::optional<std::string> etag_, mtime_;
  std::optional<std::uint64_t> mtime_ms_;
  bool collection_ = false;
};

bool starts(std::string_view s, size_t i, std::string_view p) { return s.substr(i, p.size()) == p; }

// The end of a document type declaration starting at i, past its internal
// subset and quoted texts; npos when the text ends first.
size_t doctype_end(std::string_view s, size_t i) {
  // Brackets open and close the internal subset, and quotes hide both brackets and '>'; only a '>'
  // at depth zero or below ends the declaration.
  int depth = 0;
  char quote = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == '>' && depth <= 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

PropfindDocument read_propfind(std::string_view s) {
  Reader r;
  size_t i = 0;
  if (starts(s, 0, "\xEF\xBB\xBF")) i = 3;
  const size_t npos = std::string_view::npos;
  // Every break below marks an unterminated construct. It ends reading with the entries found so
  // far and leaves complete unset unless the root had already closed.
  while (i < s.size() && r.reading()) {
    if (s[i] != '<') {
      size_t lt = s.find('<', i);
      size_t end = lt == npos ? s.size() : lt;
      // Text runs are trimmed and blank ones are dropped, so indentation between tags never
      // reaches the reader.
      std::string_view t = trim_ws(s.substr(i, end - i));
      if (!t.empty()) r.text(t);
      i = end;
      continue;
    }
    if (starts(s, i, "<!--")) {
      size_t e = s.find("-->", i + 4);
      if (e == npos) break;
      i = e + 3;
    } else if (starts(s, i, "<![CDATA[")) {
      size_t e = s.find("]]>", i + 9);
      if (e == npos) break;
      i = e + 3;
    } else if (starts(s, i, "<!")) {
      // Any '<!' markup other than a DOCTYPE (in any letter case) stops reading.
      if (ascii_lower(s.substr(i + 2, 7)) != "doctype") break;
      size_t e = doctype_end(s, i + 9);
      if (e == npos) break;
      i = e + 1;
    } else if (starts(s, i, "<?")) {
      size_t e = s.find("?>", i + 2);
      if (e == npos) break;
      i = e + 2;
    } else if (starts(s, i, "</")) {
      size_t e = s.find('>', i + 2);
      if (e == npos) break;
      std::string_view name = s.substr(i + 2, e - i - 2);
      while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
      r.end(name);
      i = e + 1;
    } else {
      size_t j = i + 1;
      char quote = 0;
      // Looks for the closing '>' outside quoted attribute values, so a="x>y" does not end the tag
      // early.
      for (; j < s.size(); ++j) {
        char c = s[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (j >= s.size()) break;
      std::string_view content = s.substr(i + 1, j - i - 1);
      // A '/' just before '>' marks a self-closing element. The name runs to the first whitespace,
      // and everything after it is attributes.
      bool empty = !content.empty() && content.back() == '/';
      if (empty) content.remove_suffix(1);
      size_t name_end = 0;
      while (name_end < content.size() && !is_space(content[name_end])) ++name_end;
      r.start(content.substr(0, name_end), content.substr(name_end), empty);
      i = j + 1;
    }
  }
  return r.take();
}

std::vector<WebDavEntry> parse_propfind(std::string_view body) { return read_propfind(body).entries; }

void drop_listed_dir_entry(std::vector<WebDavEntry>& entries, std::string_view request_url) {
  // Trailing slashes are ignored on both sides, so "/dav/" and "/dav" are equal; an entry whose
  // path is only slashes strips to empty and is dropped too.
  auto strip = [](std::string_view t) {
    while (!t.empty() && t.back() == '/') t.remove_suffix(1);
    return t;
  };
  std::string_view target = strip(request_url);
  std::erase_if(entries, [&](const WebDavEntry& e) {
    std::string_view p = strip(e.path);
    return p.empty() || p == target;
  });
}

bool compare_webdav_entries(const WebDavEntry& a, const WebDavEntry& b) {
  // Folders sort first. Two entries whose lower-cased names are equal compare as equivalent,
  // whatever their original case.
  if (a.is_dir != b.is_dir) return a.is_dir;
  return unicode_lower(a.name) < unicode_lower(b.name);
}

std::string webdav_entries_json(const std::vector<WebDavEntry>& entries) {
  // ordered_json keeps keys in insertion order, and that order sets the key order of the output.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const WebDavEntry& e : entries) {
    nlohmann::ordered_json o;
    o["name"] = e.name;
    o["is_dir"] = e.is_dir;
    o["path"] = e.path;
    o["size"] = e.size;
    // Absent optionals are written as null, so every object has all seven keys.
    o["etag"] = e.etag ? nlohmann::ordered_json(*e.etag) : nullptr;
    o["mtime"] = e.mtime ? nlohmann::ordered_json(*e.mtime) : nullptr;
    o["mtime_ms"] = e.mtime_ms ? nlohmann::ordered_json(*e.mtime_ms) : nullptr;
    list.push_back(std::move(o));
  }
  // Compact output; invalid UTF-8 in a name or path is replaced instead of raising an exception.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace orv
