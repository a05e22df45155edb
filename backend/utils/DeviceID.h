#pragma once

#include <string>
#include <vector>

#include "backend/utils/Error.h"

namespace transmuto {

// The device identifier sent with update checks: SHA-256 (64 lower-case hex digits) of
// "<machine id>-<host name>-windows". The machine id is the first non-empty line of
// /etc/machine-id (else /var/lib/dbus/machine-id), else "fallback-mac-<first up, non-loopback
// interface's hardware address>", else "fallback-mac-unknown". Fails only when the SHA-256
// library cannot be loaded.
ErrorOr<std::string> GenerateClientID();

// The pieces, for tests.
std::string MachineIdentifier(const std::vector<std::string>& id_files);
std::string FallbackMachineIdentifier();
ErrorOr<std::string> ComputeClientID(const std::string& machine_id,
                                     const std::string& host_name);
ErrorOr<std::string> Sha256Hex(const std::string& text);

}  // namespace transmuto
