#include "ProxyHop.h"

#include <glib.h>

namespace quillon {

namespace {

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool ReadPort(std::string_view text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (!g_ascii_isdigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

// "host", "host:port", "[v6]" or "[v6]:port"; the host only of letters, digits and ".-_:".
bool ReadServer(std::string_view text, TProxyHop& hop) {
  std::string_view host = text;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty() || host.find(':') != std::string_view::npos) return false;
  }
  if (host.empty()) return false;
  for (char c : host)
    if (!g_ascii_isalnum(c) && c != '.' && c != '-' && c != '_' && c != ':') return false;
  if (!port.empty() && !ReadPort(port, hop.Port)) return false;
  hop.Host = std::string(host);
  return true;
}

}  // namespace

std::vector<TProxyHop> ReadPacAnswer(std::string_view answer) {
  std::vector<TProxyHop> hops;
  while (!answer.empty()) {
    const auto end = answer.find(';');
    const std::string_view item = Trim(answer.substr(0, end));
    answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
    const auto space = item.find_first_of(" \t");
    const std::string keyword(item.substr(0, space));
    const std::string_view server =
        space == std::string_view::npos ? std::string_view() : Trim(item.substr(space));
    TProxyHop hop;
    if (g_ascii_strcasecmp(keyword.c_str(), "DIRECT") == 0) {
      if (!server.empty()) continue;
      hops.push_back(hop);
      continue;
    }
    if (g_ascii_strcasecmp(keyword.c_str(), "PROXY") == 0 ||
        g_ascii_strcasecmp(keyword.c_str(), "HTTP") == 0) {
      hop.Kind = TProxyHop::TKind::Http;
      hop.Port = 80;
    } else if (g_ascii_strcasecmp(keyword.c_str(), "SOCKS") == 0 ||
               g_ascii_strcasecmp(keyword.c_str(), "SOCKS4") == 0) {
      hop.Kind = TProxyHop::TKind::Socks4;
      hop.Port = 1080;
    } else if (g_ascii_strcasecmp(keyword.c_str(), "SOCKS5") == 0) {
      hop.Kind = TProxyHop::TKind::Socks5;
      hop.Port = 1080;
    } else {
      continue;
    }
    if (ReadServer(server, hop)) hops.push_back(std::move(hop));
  }
  return hops;
}

std::string HopText(const TProxyHop& hop) {
  const char* kind = "DIRECT";
  switch (hop.Kind) {
    case TProxyHop::TKind::Direct:
      return kind;
    case TProxyHop::TKind::Http:
      kind = "PROXY";
      break;
    case TProxyHop::TKind::Socks4:
      kind = "SOCKS4";
      break;
    case TProxyHop::TKind::Socks5:
      kind = "SOCKS5";
      break;
  }
  const bool v6 = hop.Host.find(':') != std::string::npos;
  return std::string(kind) + " " + (v6 ? "[" + hop.Host + "]" : hop.Host) + ":" +
         std::to_string(hop.Port);
}

}  // namespace quillon
