// Strict reading of the three HTTP date forms (IMF-fixdate, RFC 850,
// asctime): exact day and month names, a real calendar date and time of
// day, a weekday that matches the date, years 1970 to 9999.
#include <array>
#include <cstring>

#include "webdav/entry.h"

namespace orv {
namespace {

// Each array position is the index name() returns: weekdays count from Monday as 0, which is what
// the weekday check in instant compares against, and months count from January as 0.
constexpr std::array<const char*, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 7> kLongDays = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                   "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A forward-only reader over the date text; a matcher advances i only when it succeeds, so a
// failed lit, digits or name leaves the position unchanged.
struct Cursor {
  std::string_view s;
  size_t i = 0;
  bool lit(std::string_view t) {
    if (s.substr(i, t.size()) != t) return false;
    i += t.size();
    return true;
  }
  // Reads exactly n ASCII digits, so "6" fails where two digits are wanted and "123" yields only
  // "12".
  bool digits(size_t n, int& out) {
    if (i + n > s.size()) return false;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    i += n;
    return true;
  }
  // Tries the names in array order and returns the index of the first one that matches exactly,
  // case included.
  template <size_t N>
  bool name(const std::array<const char*, N>& names, int& out) {
    for (size_t k = 0; k < N; ++k) {
      if (lit(names[k])) {
        out = static_cast<int>(k);
        return true;
      }
    }
    return false;
  }
  bool time(int& h, int& m, int& sec) { return digits(2, h) && lit(":") && digits(2, m) && lit(":") && digits(2, sec); }
  bool done() const { return i == s.size(); }
};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1970-01-01 to the date (proleptic Gregorian).
long long days_from_civil(int y, int m, int d) {
  // Shifts the year to begin in March so the leap day falls last; era and year-of-era then split
  // off the 400-year cycle. For 1994-11-06 this gives 9075 days.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<std::uint64_t> instant(int wday, int year, int month, int day, int h, int m, int s) {
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month is 0-based here, as name() returned it.
  if (year < 1970 || year > 9999 || month < 0 || month > 11 || day < 1) return std::nullopt;
  int dim = kMonthDays[month] + (month == 1 && leap(year) ? 1 : 0);
  if (day > dim || h > 23 || m > 59 || s > 59) return std::nullopt;
  long long days = days_from_civil(year, month + 1, day);
  // 1970-01-01 was a Thursday (index 3 with Monday as 0).
  if (static_cast<int>((days + 3) % 7) != wday) return std::nullopt;
  // For "Sun, 06 Nov 1994 08:49:37 GMT": 9075 days, (9075 + 3) % 7 = 6, which is Sun, and
  // 784111777 seconds, so 784111777000.
  return static_cast<std::uint64_t>(days * 86400 + h * 3600 + m * 60 + s) * 1000;
}

}  // namespace

// The three forms are tried in turn, each with a fresh cursor; text that matches none of them, or
// matches with text left over, gives nullopt.
std::optional<std::uint64_t> parse_http_date(std::string_view text) {
  int wday, day, month, year, h, m, s;
  {  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
    Cursor c{text};
    if (c.name(kDays, wday) && c.lit(", ") && c.digits(2, day) && c.lit(" ") && c.name(kMonths, month) &&
        c.lit(" ") && c.digits(4, year) && c.lit(" ") && c.time(h, m, s) && c.lit(" GMT") && c.done())
      return instant(wday, year, month, day, h, m, s);
  }
  {  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
    Cursor c{text};
    // Two-digit years below 70 become 20xx and the rest 19xx, so "94" is 1994 and "05" is 2005.
    if (c.name(kLongDays, wday) && c.lit(", ") && c.digits(2, day) && c.lit("-") && c.name(kMonths, month) &&
        c.lit("-") && c.digits(2, year) && c.lit(" ") && c.time(h, m, s) && c.lit(" GMT") && c.done())
      return instant(wday, year < 70 ? 2000 + year : 1900 + year, month, day, h, m, s);
  }
  {  // asctime: Sun Nov  6 08:49:37 1994
    Cursor c{text};
    if (c.name(kDays, wday) && c.lit(" ") && c.name(kMonths, month) && c.lit(" ")) {
      // A one-digit day is padded with an extra blank, as in "Nov  6"; "Nov 6" with a single blank
      // fails.
      bool day_ok = c.lit(" ") ? c.digits(1, day) : c.digits(2, day);
      if (day_ok && c.lit(" ") && c.time(h, m, s) && c.lit(" ") && c.digits(4, year) && c.done())
        return instant(wday, year, month, day, h, m, s);
    }
  }
  return std::nullopt;
}

}  // namespace orv
