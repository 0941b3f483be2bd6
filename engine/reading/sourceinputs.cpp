/*
 * Keeps two process-wide tables behind a single mutex: one of input-device factories by name, one
 * of protocol openers by prefix. Registering under a name already present replaces its entry.
 * CreateInputDevice copies the factory under the lock and calls it only after the lock is
 * released, so a factory may itself register or unregister without blocking on the non-recursive
 * mutex. FindProtocol looks up the URL text before its first colon.
 */
#include "sourceinputs.h"

#include <map>
#include <mutex>

namespace velloran {

namespace {
struct TTables {
  std::mutex Lock;  // guards both maps
  std::map<std::string, TInputDeviceFactory> Devices;
  std::map<std::string, TProtocolOpener> Protocols;
};

TTables& Tables() {
  // A function-local static is built on first use, so a registration made during static
  // initialization still finds the tables ready.
  static TTables tables;
  return tables;
}
}  // namespace

void RegisterInputDevice(const std::string& name, TInputDeviceFactory factory) {
  std::lock_guard lock(Tables().Lock);
  Tables().Devices[name] = std::move(factory);
}

void UnregisterInputDevice(const std::string& name) {
  std::lock_guard lock(Tables().Lock);
  Tables().Devices.erase(name);
}

std::unique_ptr<IInputDevice> CreateInputDevice(const std::string& name) {
  TInputDeviceFactory factory;
  {
    std::lock_guard lock(Tables().Lock);
    auto it = Tables().Devices.find(name);
    if (it == Tables().Devices.end()) return nullptr;
    factory = it->second;
  }
  return factory();
}

void RegisterProtocol(const std::string& prefix, TProtocolOpener opener) {
  std::lock_guard lock(Tables().Lock);
  Tables().Protocols[prefix] = std::move(opener);
}

void UnregisterProtocol(const std::string& prefix) {
  std::lock_guard lock(Tables().Lock);
  Tables().Protocols.erase(prefix);
}

TProtocolOpener FindProtocol(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return nullptr;
  std::lock_guard lock(Tables().Lock);
  auto it = Tables().Protocols.find(url.substr(0, colon));
  return it == Tables().Protocols.end() ? nullptr : it->second;
}

}  // namespace velloran
