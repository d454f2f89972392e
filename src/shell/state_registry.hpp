#pragma once
// Values registered once per type and found by type from any thread: the shell's way of handing
// AppState to commands, background tasks and scheme handlers.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace zelt::shell {

class StateRegistry {
 public:
  // False, and nothing changes, when a value of this type is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // Null when no value of this type is registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace zelt::shell
