#pragma once
// A hash map split into shards, each behind its own mutex, so that threads
// working on different keys rarely wait for each other. A value is only
// reached inside a callback that runs while its shard is locked; nothing is
// handed out that could outlive the lock.
//
// Callbacks must not touch the same map again (the shard lock is not
// recursive).

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace morvex::util {

template <class Key, class Value, class Hash = std::hash<Key>, std::size_t kShards = 64>
class ShardedMap {
 public:
  ShardedMap() = default;
  ShardedMap(const ShardedMap&) = delete;  // owns its mutexes
  ShardedMap& operator=(const ShardedMap&) = delete;

  // Runs f(value&) on the key's value, made first when missing.
  template <class F>
  void upsert(const Key& key, F&& f) {
    const std::size_t h = Hash{}(key);
    Shard& s = shard(h);
    std::lock_guard lock(s.mutex);
    f(s.map[key]);
  }

  // Runs f(value&) on the key's value when there is one; f returns true to
  // erase the key afterwards. Returns whether the key was there.
  template <class F>
  bool update_existing(const Key& key, F&& f) {
    Shard& s = shard(Hash{}(key));
    std::lock_guard lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end()) return false;
    if (f(it->second)) s.map.erase(it);
    return true;
  }

  // Runs f(const value&) on the key's value when there is one.
  template <class F>
  bool read(const Key& key, F&& f) const {
    const Shard& s = shard(Hash{}(key));
    std::lock_guard lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end()) return false;
    f(it->second);
    return true;
  }

  // Runs f(const key&, const value&) for every entry, one shard at a time.
  template <class F>
  void for_each(F&& f) const {
    for (const Shard& s : shards_) {
      std::lock_guard lock(s.mutex);
      for (const auto& [k, v] : s.map) f(k, v);
    }
  }

  std::size_t size() const {
    std::size_t n = 0;
    for (const Shard& s : shards_) {
      std::lock_guard lock(s.mutex);
      n += s.map.size();
    }
    return n;
  }

  void clear() {
    for (Shard& s : shards_) {
      std::lock_guard lock(s.mutex);
      s.map.clear();
    }
  }

 private:
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<Key, Value, Hash> map;
  };
  // The high bits choose the shard, so that the map inside sees keys whose
  // low bits (its own bucket choice) still vary.
  Shard& shard(std::size_t h) { return shards_[mix(h) % kShards]; }
  const Shard& shard(std::size_t h) const { return shards_[mix(h) % kShards]; }
  static std::size_t mix(std::size_t h) { return (h * 0x9E3779B97F4A7C15ull) >> 40; }

  std::array<Shard, kShards> shards_;
};

}  // namespace morvex::util
