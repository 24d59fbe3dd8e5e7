/*
 * Reads and writes the sync state file. Parsing runs a SAX handler, TreeBuilder, that builds a
 * Node tree keeping duplicate keys and number kinds. The readers below can then reject repeated
 * keys and negative or fractional times; any such defect makes the whole file unreadable
 * (nullopt). Two layouts are accepted: an object with "files" and an optional "origin", or a
 * one-element array holding the files map. Each file entry is either an object or a three-element
 * array. Writing always produces the object form through a temporary file.
 */
#include "sync/state.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "base/files.h"

namespace orv {
namespace {

// A JSON value as read, keeping what the plain reader would hide: duplicate
// keys, and whether a number was negative or had a fraction or exponent.
struct Node {
  // Unsigned keeps a non-negative integer in u; negative integers and numbers with a fraction or
  // exponent become OtherNumber with no value, so the time readers can reject them.
  enum Kind { Null, Bool, Unsigned, OtherNumber, String, Object, Array } kind = Null;
  bool b = false;
  std::uint64_t u = 0;
  std::string s;
  std::vector<std::pair<std::string, Node>> members;  // objects, in order
  std::vector<Node> elements;                         // arrays
};

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Holds the single top-level value once parsing succeeds; during parsing, the nodes beneath it
  // are reached through stack_.
  Node root;

  bool null() override { return put(Node{}); }
  bool boolean(bool v) override {
    Node n;
    n.kind = Node::Bool;
    n.b = v;
    return put(std::move(n));
  }
  bool number_integer(number_integer_t) override { return put(other_number()); }
  bool number_unsigned(number_unsigned_t v) override {
    Node n;
    n.kind = Node::Unsigned;
    n.u = v;
    return put(std::move(n));
  }
  bool number_float(number_float_t, const string_t&) override { return put(other_number()); }
  bool string(string_t& v) override {
    Node n;
    n.kind = Node::String;
    n.s = std::move(v);
    return put(std::move(n));
  }
  // Returning false aborts the parse, so a binary value fails the whole file.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    Node n;
    n.kind = Node::Object;
    return open(std::move(n));
  }
  bool key(string_t& k) override {
    // Adds the member with a null placeholder that the next value event fills through place;
    // duplicate keys stay separate members.
    stack_.back()->members.emplace_back(std::move(k), Node{});
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Node n;
    n.kind = Node::Array;
    return open(std::move(n));
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  // Returning false makes sax_parse return false instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Each pointer is to the last element of its parent, and only the innermost container grows, so
  // no node is moved while it is on the stack.
  std::vector<Node*> stack_;
  bool have_root_ = false;

  static Node other_number() {
    Node n;
    n.kind = Node::OtherNumber;
    return n;
  }
  // Places a value where the parser is: the root, the last key's value, or
  // a new array element. Returns where it went.
  Node* place(Node&& n) {
    if (stack_.empty()) {
      // A second top-level value is refused, which stops the parse.
      if (have_root_) return nullptr;
      have_root_ = true;
      root = std::move(n);
      return &root;
    }
    Node* parent = stack_.back();
    if (parent->kind == Node::Object) {
      // The last member was added by key() just before this value arrived.
      parent->members.back().second = std::move(n);
      return &parent->members.back().second;
    }
    parent->elements.push_back(std::move(n));
    return &parent->elements.back();
  }
  bool put(Node&& n) { return place(std::move(n)) != nullptr; }
  bool open(Node&& n) {
    Node* where = place(std::move(n));
    if (!where) return false;
    stack_.push_back(where);
    return true;
  }
};

bool read_time(const Node& n, std::optional<std::uint64_t>& out) {
  // Null is a valid stored time and clears the field; any other kind, OtherNumber included,
  // rejects the entry.
  if (n.kind == Node::Null) {
    out.reset();
    return true;
  }
  if (n.kind != Node::Unsigned) return false;
  out = n.u;
  return true;
}

bool read_etag(const Node& n, std::optional<std::string>& out) {
  if (n.kind == Node::Null) {
    out.reset();
    return true;
  }
  if (n.kind != Node::String) return false;
  out = n.s;
  return true;
}

std::optional<StoredState> read_stored_state(const Node& n) {
  StoredState st;
  // In the compact form [etag, remote_mtime_ms, local_mtime_ms], remote_size and local_unsent are
  // not read and keep StoredState's initial values.
  if (n.kind == Node::Array) {
    if (n.elements.size() != 3) return std::nullopt;
    if (!read_etag(n.elements[0], st.remote_etag) || !read_time(n.elements[1], st.remote_mtime_ms) ||
        !read_time(n.elements[2], st.local_mtime_ms))
      return std::nullopt;
    return st;
  }
  if (n.kind != Node::Object) return std::nullopt;
  // The indexes follow the key order below; a key seen twice rejects the entry, while absent keys
  // keep their initial values.
  bool seen[5] = {false, false, false, false, false};
  for (const auto& [k, v] : n.members) {
    int i = k == "remote_etag"       ? 0
            : k == "remote_mtime_ms" ? 1
            : k == "local_mtime_ms"  ? 2
            : k == "local_unsent"    ? 3
            : k == "remote_size"     ? 4
                                     : -1;
    if (i < 0) continue;  // other keys are passed over
    if (seen[i]) return std::nullopt;
    seen[i] = true;
    bool ok = i == 0   ? read_etag(v, st.remote_etag)
              : i == 1 ? read_time(v, st.remote_mtime_ms)
              : i == 2 ? read_time(v, st.local_mtime_ms)
              : i == 4 ? read_time(v, st.remote_size)
                       : (v.kind == Node::Bool && ((st.local_unsent = v.b), true));
    if (!ok) return std::nullopt;
  }
  return st;
}

std::optional<std::unordered_map<std::string, StoredState>> read_files(const Node& n) {
  if (n.kind != Node::Object) return std::nullopt;
  std::unordered_map<std::string, StoredState> files;
  for (const auto& [name, v] : n.members) {
    auto st = read_stored_state(v);
    // One bad entry makes the whole map, and so the whole file, unreadable.
    if (!st) return std::nullopt;
    files[name] = std::move(*st);  // a repeated name: the later member wins
  }
  return files;
}

// The origin is our own addition; a malformed one only means "unknown".
std::optional<SyncOrigin> read_origin(const Node& n) {
  if (n.kind != Node::Object) return std::nullopt;
  SyncOrigin o;
  bool seen[3] = {false, false, false};
  for (const auto& [k, v] : n.members) {
    int i = k == "base_url" ? 0 : k == "remote_dir" ? 1 : k == "local_dir" ? 2 : -1;
    if (i < 0) continue;
    // A duplicated or non-string field only makes the origin unknown, because the caller stores
    // nullopt instead of failing.
    if (seen[i] || v.kind != Node::String) return std::nullopt;
    seen[i] = true;
    (i == 0 ? o.base_url : i == 1 ? o.remote_dir : o.local_dir) = v.s;
  }
  // All three fields are needed for a known origin.
  if (!seen[0] || !seen[1] || !seen[2]) return std::nullopt;
  return o;
}

}  // namespace

std::optional<SyncManifest> parse_sync_manifest(const std::string& text) {
  // The JSON library skips a byte-order mark; the state file must not have one.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) return std::nullopt;
  TreeBuilder builder;
  bool ok = false;
  try {
    // The final true makes the parse strict, so trailing text after the value fails; the catch
    // covers any exception the library still throws.
    ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
  } catch (...) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  const Node& root = builder.root;
  SyncManifest m;
  if (root.kind == Node::Array) {
    // The array layout holds exactly one element, the files map, and carries no origin.
    if (root.elements.size() != 1) return std::nullopt;
    auto files = read_files(root.elements[0]);
    if (!files) return std::nullopt;
    m.files = std::move(*files);
    return m;
  }
  if (root.kind != Node::Object) return std::nullopt;
  const Node* files_node = nullptr;
  int origins = 0;
  for (const auto& [k, v] : root.members) {
    if (k == "files") {
      // A repeated "files" key makes the file unreadable, while repeated "origin" keys only drop
      // the origin.
      if (files_node) return std::nullopt;
      files_node = &v;
    } else if (k == "origin") {
      ++origins;
      // A malformed origin yields nullopt here and never fails the parse.
      m.origin = read_origin(v);
    }
  }
  if (!files_node) return std::nullopt;
  if (origins > 1) m.origin.reset();
  auto files = read_files(*files_node);
  if (!files) return std::nullopt;
  m.files = std::move(*files);
  return m;
}

std::optional<SyncManifest> parse_sync_manifest(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parse_sync_manifest(*text);
}

std::string sync_manifest_text(const SyncManifest& manifest) {
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const auto& [name, st] : manifest.files) {
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    // The three fields are always written, as null when absent, which keeps them readable by the
    // strict reader; remote_size and local_unsent appear only when set.
    e["remote_etag"] = st.remote_etag ? nlohmann::ordered_json(*st.remote_etag) : nullptr;
    e["remote_mtime_ms"] = st.remote_mtime_ms ? nlohmann::ordered_json(*st.remote_mtime_ms) : nullptr;
    e["local_mtime_ms"] = st.local_mtime_ms ? nlohmann::ordered_json(*st.local_mtime_ms) : nullptr;
    if (st.remote_size) e["remote_size"] = *st.remote_size;
    if (st.local_unsent) e["local_unsent"] = true;
    files[name] = std::move(e);
  }
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  root["files"] = std::move(files);
  if (manifest.origin) {
    root["origin"] = {{"base_url", manifest.origin->base_url},
                      {"remote_dir", manifest.origin->remote_dir},
                      {"local_dir", manifest.origin->local_dir}};
  }
  // Invalid UTF-8 in names or tags is replaced instead of making dump throw.
  return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}


bool save_sync_manifest(const std::string& state_path, const SyncManifest& manifest) {
  // sync-state.json -> sync-state.json.tmp (the extension becomes "json.tmp").
  std::string name = state_path.substr(state_path.find_last_of('/') + 1);
  // For example, "/x/sync-state.json" gives "sync-state" and the temporary "sync-state.json.tmp";
  // without a "/", npos + 1 wraps to 0 and the whole path is used.
  if (auto dot = name.find_last_of('.'); dot != std::string::npos) name.erase(dot);
  files::ReplaceOptions options;
  options.temp_name = name + ".json.tmp";
  // Unlike the engine's data writes, flush is left at the file layer's default.
  return files::replace_file(state_path, sync_manifest_text(manifest), options).ok();
}

std::string sync_result_json(const SyncResult& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["pushed"] = r.pushed;
  j["pulled"] = r.pulled;
  j["conflicts"] = r.conflicts;
  j["deleted"] = r.deleted;
  j["errors"] = r.errors;
  // Only a run that left server texts for the page's merge names them.
  if (!r.merge.empty()) j["merge"] = r.merge;
  // Written compactly on one line (indent -1), with invalid UTF-8 replaced.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace orv
