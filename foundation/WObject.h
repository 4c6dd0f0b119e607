// WObject: the root class of the class library. It gives every object a class identity: a class
// name, a class id interned from that name, an exact-class test and a kind-of test.
#pragma once

#include <cstdint>

using WClassId = std::int32_t;

// Interns a class name and returns its id; the same name always gives the same id. A null or
// empty name gives 0, which is no class.
WClassId InternClassName(const char* name);

class WObject {
 public:
  WObject() = default;
  WObject(const WObject&) = default;
  WObject& operator=(const WObject&) = default;
  virtual ~WObject() = default;

  virtual const char* ClassName() const { return "WObject"; }
  virtual WClassId ClassId() const;
  // True when the object is of the class with this id or of a class derived from it.
  virtual bool IsKindOfId(WClassId id) const;

  bool IsExactlyId(WClassId id) const { return id != 0 && id == ClassId(); }
  bool IsExactly(const char* name) const { return IsExactlyId(InternClassName(name)); }
  bool IsKindOf(const char* name) const;
};

// Declares the identity operations of a class derived from Base. The class id is interned on
// first request and cached for the rest of the run.
#define W_DECLARE_CLASS(Class, Base)                                   \
 public:                                                               \
  static WClassId StaticClassId() {                                    \
    static const WClassId id = InternClassName(#Class);                \
    return id;                                                         \
  }                                                                    \
  const char* ClassName() const override {                             \
    return #Class;                                                     \
  }                                                                    \
  WClassId ClassId() const override {                                  \
    return StaticClassId();                                            \
  }                                                                    \
  bool IsKindOfId(WClassId id) const override {                        \
    return id != 0 && (id == StaticClassId() || Base::IsKindOfId(id)); \
  }                                                                    \
                                                                       \
 private:
