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

}  // namespace

// A name is looked up for every object some callers test, so each thread keeps the ids it has
// already seen and takes the shared table's lock only for a name new to it.
WClassId InternClassName(const char* name) {
  if (name == nullptr || *name == '\0')
    return 0;
  thread_local std::unordered_map<std::string, WClassId> seen;
  if (const auto found = seen.find(name); found != seen.end())
    return found->second;
  ClassNameTable& table = ClassNames();
  WClassId id = 0;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    id = table.ids.try_emplace(name, static_cast<WClassId>(table.ids.size() + 1)).first->second;
  }
  seen.emplace(name, id);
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
