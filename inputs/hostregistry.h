#pragma once
// Tables of host objects that URLs and movie names refer to by integer key.
//
// A host registers an object and hands the key to the player in the URL or movie
// text; the inputs look the key up and hold a reference while they use the object.
// An unknown or malformed key is an error, never an address.
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velloran {

// A key written as decimal digits, or hexadecimal after "$" or "0x"/"0X". Whitespace
// around it is ignored; anything else, and values outside 1..INT_MAX, give nullopt.
std::optional<int> ParseHostKey(std::string_view text);

// The key in a device's movie text: its first 1024 bytes up to the first zero byte.
std::optional<int> MovieHostKey(const std::string& movie);

template <class T>
class THostRegistry {
 public:
  // Returns the object's key (1 or more). Null objects are refused with 0.
  int Add(std::shared_ptr<T> object) {
    if (!object) return 0;
    std::lock_guard lock(FLock);
    do {
      FNextKey = FNextKey == INT_MAX ? 1 : FNextKey + 1;
    } while (FObjects.count(FNextKey) != 0);
    FObjects.emplace(FNextKey, std::move(object));
    return FNextKey;
  }
  // Inputs already holding the object keep it until they close.
  bool Remove(int key) {
    std::lock_guard lock(FLock);
    return FObjects.erase(key) != 0;
  }
  std::shared_ptr<T> Find(int key) const {
    std::lock_guard lock(FLock);
    auto it = FObjects.find(key);
    return it == FObjects.end() ? nullptr : it->second;
  }

 private:
  mutable std::mutex FLock;  // guards FObjects and FNextKey
  std::map<int, std::shared_ptr<T>> FObjects;
  int FNextKey = 0;
};

}  // namespace velloran
