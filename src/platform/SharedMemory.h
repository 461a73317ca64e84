// Named shared memory private to this user: a POSIX shared-memory object
// with the user id and a random part in its name, made new (never an
// existing one), mode 0600, zero-filled, and unlinked by its creator when
// the creator lets it go. Another process of the same user opens it by the
// name it is given; an object of another owner or open to other users is
// refused.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace lunoq {

class SharedMemory {
 public:
  // A new section of `bytes` named "/<prefix>.<uid>.<random>"; null with a
  // reason when it cannot be made or mapped.
  static std::unique_ptr<SharedMemory> Create(const std::string& prefix, size_t bytes, std::string* error);
  // Maps the first `bytes` of an existing section of this user.
  static std::unique_ptr<SharedMemory> Open(const std::string& name, size_t bytes, std::string* error);

  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* Data() const { return m_data; }
  size_t Size() const { return m_size; }
  const std::string& Name() const { return m_name; }

 private:
  SharedMemory(std::string name, void* data, size_t size, bool owner)
      : m_name(std::move(name)), m_data(data), m_size(size), m_owner(owner) {}

  std::string m_name;
  void* m_data;
  size_t m_size;
  bool m_owner;
};

// True for a name Create could have made with some prefix: one leading "/",
// no other "/", at most 250 characters.
bool IsSharedMemoryName(const std::string& name);

}  // namespace lunoq
