// Our reading of http and https URLs by the WHATWG URL Standard: the form
// in which request URLs are sent, compared and shown in error texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

struct Url {
  std::string scheme;  // "http" or "https"
  std::string username, password;  // percent-encoded
  std::string host;                // serialised (IPv6 in brackets)
  std::optional<std::uint16_t> port;  // absent when default or not given
  std::string path;                   // always begins with "/"
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The full serialisation.
  std::string href() const;
  // scheme://host[:port]
  std::string origin() const;
  // The URL without user information and fragment: what is requested and
  // what an error text may show.
  std::string request_form() const;
  std::uint16_t effective_port() const { return port ? *port : (scheme == "https" ? 443 : 80); }
};

// Parses input (optionally as a reference against base). nullopt when it
// is not a valid URL or its scheme is not http or https.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// Same scheme, host and port.
bool same_origin(const Url& a, const Url& b);

}  // namespace orv
