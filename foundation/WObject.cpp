#include "foundation/WObject.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// The interned class names. The converter runs on one thread and interns a handful of names,
// each once, so the table needs no lock.
std::unordered_map<std::string, WClassId>& ClassNames() {
  static std::unordered_map<std::string, WClassId> names;
  return names;
}

}  // namespace

WClassId InternClassName(const char* name) {
  if (name == nullptr || *name == '\0')
    return 0;
  auto& names = ClassNames();
  auto [it, inserted] = names.try_emplace(name, static_cast<WClassId>(names.size() + 1));
  return it->second;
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
