// The program's singleton base. A class T that derives from
// CStaticObject<T> has one process-wide object: the program defines it as a
// static object (built before the application starts, destroyed at exit),
// and the first object of T constructed is the instance until it is
// destroyed. GetInstance is null before and after.
#pragma once

template <class T>
class CStaticObject {
 public:
  static T* GetInstance() { return static_cast<T*>(s_instance); }

 protected:
  CStaticObject() {
    if (!s_instance) s_instance = this;
  }
  virtual ~CStaticObject() {
    if (s_instance == this) s_instance = nullptr;
  }
  CStaticObject(const CStaticObject&) = delete;
  CStaticObject& operator=(const CStaticObject&) = delete;

 private:
  static inline CStaticObject* s_instance = nullptr;
};
