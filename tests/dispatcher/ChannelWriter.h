#pragma once
// Writing bridge messages to a page's channel as the page extension does.
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "ChannelMessage.h"

namespace quillon::test {

// An argument list with text at index 0 (a floating reference).
inline GVariant* ChannelArguments(const std::string& text) {
  GVariant* entry = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
  return g_variant_new_array(G_VARIANT_TYPE_BYTESTRING, &entry, 1);
}

// Writes one packet: waits while the channel is full; false once it broke.
inline bool WritePacket(int fd, const std::string& packet) {
  for (;;) {
    const ssize_t sent = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(packet.size())) return true;
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, -1);
      continue;
    }
    return false;
  }
}

// One message of name with text, the page saying its main frame is at mainOrigin.
inline bool SendOnChannel(int fd, const std::string& text, const std::string& mainOrigin,
                          const char* name = "JSGETPAYMONEY") {
  for (const std::string& packet : ChannelPackets(name, mainOrigin, ChannelArguments(text)))
    if (!WritePacket(fd, packet)) return false;
  return true;
}

}  // namespace quillon::test
