// The geometry file: its strict reader and its whole-file writer.
#include "shell/win_state.h"

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/files.h"

namespace orv {
namespace {

// Strict reader of a WinState. The plain json type would accept duplicate
// keys and fractions, so the text is read event by event.
class WinStateReader {
 public:
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return scalar(false, 0); }
  bool boolean(bool) { return scalar(false, 0); }
  bool number_integer(number_integer_t v) { return scalar(true, static_cast<long double>(v)); }
  bool number_unsigned(number_unsigned_t v) { return scalar(true, static_cast<long double>(v)); }
  bool number_float(number_float_t, const string_t&) { return scalar(false, 0); }
  bool string(string_t&) { return scalar(false, 0); }
  bool binary(binary_t&) { return scalar(false, 0); }

  bool start_object(std::size_t) {
    if (depth_ == 0) {
      form_ = Form::object;
    } else if (!skipping()) {
      return false;  // a nested value where one of the four integers belongs
    }
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    if (depth_ == 1) field_ = -1;  // the skipped value has ended
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 0) {
      form_ = Form::array;
    } else if (!skipping()) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    if (depth_ == 1) field_ = -1;
    return true;
  }
  bool key(string_t& k) {
    if (depth_ != 1) return true;  // inside a skipped value
    static constexpr const char* names[] = {"x", "y", "w", "h"};
    field_ = kSkip;
    for (int i = 0; i < 4; ++i) {
      if (k == names[i]) {
        if (seen_[i]) return false;  // a key given twice
        seen_[i] = true;
        field_ = i;
      }
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<WinState> result() const {
    if (form_ == Form::object && !(seen_[0] && seen_[1] && seen_[2] && seen_[3])) return std::nullopt;
    if (form_ == Form::array && count_ != 4) return std::nullopt;
    if (form_ == Form::none) return std::nullopt;
    return state_;
  }

 private:
  enum class Form { none, object, array };
  static constexpr int kSkip = 4;

  bool skipping() const { return depth_ > 1 || (form_ == Form::object && field_ == kSkip); }

  bool scalar(bool integer, long double v) {
    if (depth_ == 0) return false;  // a bare value is no WinState
    if (depth_ > 1) return true;    // inside a skipped value
    int field;
    if (form_ == Form::array) {
      if (count_ >= 4) return false;
      field = count_++;
    } else {
      field = field_;
      field_ = -1;
      if (field == kSkip) return true;
    }
    if (!integer) return false;
    if (field < 2) {
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
      (field == 0 ? state_.x : state_.y) = static_cast<int32_t>(v);
    } else {
      if (v < 0 || v > std::numeric_limits<uint32_t>::max()) return false;
      (field == 2 ? state_.w : state_.h) = static_cast<uint32_t>(v);
    }
    return true;
  }

  Form form_ = Form::none;
  int depth_ = 0;
  int field_ = -1;  // the object key whose value comes next
  int count_ = 0;   // array elements read
  bool seen_[4] = {false, false, false, false};
  WinState state_;
};

}  // namespace

std::optional<WinState> read_win_state(std::string_view text) {
  // The JSON library skips a byte-order mark; the file's text must begin
  // with the value or white space.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  // It also takes a NUL byte for the end of the input, so whatever follows
  // one would go unseen. No JSON text holds a raw NUL.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  WinStateReader reader;
  if (!nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, /*strict=*/true)) {
    return std::nullopt;
  }
  return reader.result();
}

std::string write_win_state(const WinState& state) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "{\"x\":%d,\"y\":%d,\"w\":%u,\"h\":%u}", static_cast<int>(state.x),
                static_cast<int>(state.y), static_cast<unsigned>(state.w), static_cast<unsigned>(state.h));
  return buf;
}

bool save_win_state(const std::string& path, const WinState& state) {
  // No flush to disk: this runs on the main thread for every configure event
  // of a drag, and a file lost to a power cut only costs the saved geometry.
  files::ReplaceOptions options;
  options.flush = false;
  return files::replace_file(path, write_win_state(state), options).ok();
}

}  // namespace orv
