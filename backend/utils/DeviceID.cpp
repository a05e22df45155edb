#include "backend/utils/DeviceID.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <fstream>

namespace transmuto {

namespace {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string hostName() {
  char buf[256] = {0};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

}  // namespace

std::string Sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

std::string MachineIdentifier(const std::vector<std::string>& id_files) {
  for (const auto& path : id_files) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      line = trim(line);
      if (!line.empty()) return line;
    }
  }
  return FallbackMachineIdentifier();
}

std::string FallbackMachineIdentifier() {
  ifaddrs* list = nullptr;
  std::string mac = "unknown";
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
      if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
      if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      if (ll->sll_halen < 1) continue;
      static constexpr char kHex[] = "0123456789abcdef";
      std::string text;
      for (int i = 0; i < ll->sll_halen; ++i) {
        if (i > 0) text += ':';
        text += kHex[ll->sll_addr[i] >> 4];
        text += kHex[ll->sll_addr[i] & 0xF];
      }
      mac = text;
      break;
    }
    freeifaddrs(list);
  }
  return "fallback-mac-" + mac;
}

std::string ComputeClientID(const std::string& machine_id, const std::string& host_name) {
  return Sha256Hex(machine_id + "-" + host_name + "-windows");
}

std::string GenerateClientID() {
  return ComputeClientID(MachineIdentifier({"/etc/machine-id", "/var/lib/dbus/machine-id"}),
                         hostName());
}

}  // namespace transmuto
