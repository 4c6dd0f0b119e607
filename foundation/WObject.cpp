#include "foundation/WObject.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// The interned class names, shared by every thread: the ids must be the same on all of them.
struct ClassNameTable {
  std::mutex lock;
  std::unordered_map<std::string, WClassId> ids;
};

ClassNameTable& ClassNames() {
  static ClassNameTable* table = new ClassNameTable;  // lives until the program ends
  return *table;
}

// A name is looked up for every object some callers test, so each thread keeps the ids it has
// already seen in a small cache and takes the shared table's lock only for a name new to it.
// The cache is trivially destructible: some runtimes free thread-local storage before they run
// the destructors registered for it at thread exit.
struct SeenName {
  char name[40];
  WClassId id;
};
constexpr std::size_t kSeenSlots = 64;
constinit thread_local SeenName tSeen[kSeenSlots] = {};

std::size_t SlotOf(const char* name, std::size_t length) {
  std::size_t hash = 2166136261u;
  for (std::size_t i = 0; i < length; ++i)
    hash = (hash ^ static_cast<unsigned char>(name[i])) * 16777619u;
  return hash % kSeenSlots;
}

}  // namespace

WClassId InternClassName(const char* name) {
  if (name == nullptr || *name == '\0')
    return 0;
  const std::size_t length = std::strlen(name);
  SeenName* slot = length < sizeof(SeenName::name) ? &tSeen[SlotOf(name, length)] : nullptr;
  if (slot != nullptr && slot->id != 0 && std::strcmp(slot->name, name) == 0)
    return slot->id;
  ClassNameTable& table = ClassNames();
  WClassId id = 0;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    id = table.ids.try_emplace(name, static_cast<WClassId>(table.ids.size() + 1)).first->second;
  }
  if (slot != nullptr) {
    std::memcpy(slot->name, name, length + 1);
    slot->id = id;
  }
  return id;
}

WClassId WObject::ClassId() const {
  static const WClassId id = InternClassName("WObject");
  return id;
}

bool WObject::IsKindOfId(WClassId id) const {
  return id != 0 && id == WObject::ClassId();
}

bool WObject::IsKindOf(const char* name) const {
  return IsKindOfId(InternClassName(name));
}
