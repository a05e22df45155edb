/*
 * Builds the device identifier as a SHA-256 hex digest of a machine id, the host name and a fixed
 * suffix. The machine id comes from the first id file holding a non-blank line; when there is
 * none, it falls back to the hardware address of the first active interface. libcrypto is loaded
 * through SharedLibrary on the first digest. That outcome, success or failure, is kept for the
 * rest of the run.
 */
#include "backend/utils/DeviceID.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <fstream>

#include "backend/utils/SharedLibrary.h"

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
  // The buffer is zeroed and one byte is held back, so the text stays terminated even if a long
  // name is cut. A failure gives an empty name, and the identifier then reads "<machine
  // id>--windows".
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

// libcrypto is opened when the first identifier is made (an update check): linked into the
// program it was loaded and relocated at every start, for this one digest.
struct CryptoLibrary {
  decltype(&EVP_Digest) digest;
  decltype(&EVP_sha256) sha256;
};

// Both symbols are looked up before Missing is asked, so one error names whichever function the
// library lacks.
ErrorOr<CryptoLibrary> openCrypto() {
  const std::string name = TRANSMUTO_CRYPTO_SONAME;
  auto fail = [&](const std::string& reason) {
    return Error::Make("the cryptography library " + name + " cannot be loaded: " + reason);
  };
  auto opened = SharedLibrary::Open(name);
  if (!opened.ok()) return fail(opened.error().text());
  CryptoLibrary lib{};
  opened->Find("EVP_Digest", lib.digest);
  opened->Find("EVP_sha256", lib.sha256);
  if (const std::string missing = opened->Missing(); !missing.empty()) {
    return fail("it has no function " + missing);
  }
  return lib;
}

}  // namespace

ErrorOr<std::string> Sha256Hex(const std::string& text) {
  // Loaded once per process: a failed load is kept too, so every later call returns the same error
  // without trying again.
  static const ErrorOr<CryptoLibrary> crypto = openCrypto();
  if (!crypto.ok()) return crypto.error();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (crypto->digest(text.data(), text.size(), digest, &len, crypto->sha256(), nullptr) != 1) {
    return Error::Make("SHA-256 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Each byte becomes two lower-case hex digits, high nibble first; SHA-256 gives 32 bytes, hence
  // 64 characters.
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

std::string MachineIdentifier(const std::vector<std::string>& id_files) {
  // Files are tried in order, and a file that cannot be opened simply yields no lines. The first
  // line that is non-blank after trimming wins, even if earlier lines were blank.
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
      // Only AF_PACKET entries carry a link-layer address; interfaces that are down or loopback
      // are passed over, and the first remaining one in getifaddrs order is used.
      if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
      if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      if (ll->sll_halen < 1) continue;
      static constexpr char kHex[] = "0123456789abcdef";
      std::string text;
      // A six-byte address gives 17 characters, pairs of hex digits joined by colons.
      for (int i = 0; i < ll->sll_halen; ++i) {
        if (i > 0) text += ':';
        text += kHex[ll->sll_addr[i] >> 4];
        text += kHex[ll->sll_addr[i] & 0xF];
      }
      mac = text;
      break;
    }
    // The list is freed only when getifaddrs succeeded, since only then was it allocated.
    freeifaddrs(list);
  }
  return "fallback-mac-" + mac;
}

ErrorOr<std::string> ComputeClientID(const std::string& machine_id,
                                     const std::string& host_name) {
  return Sha256Hex(machine_id + "-" + host_name + "-windows");
}

ErrorOr<std::string> GenerateClientID() {
  return ComputeClientID(MachineIdentifier({"/etc/machine-id", "/var/lib/dbus/machine-id"}),
                         hostName());
}

}  // namespace transmuto
