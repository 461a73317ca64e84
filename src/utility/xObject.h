// Common polymorphic base of the utility library's classes.
#pragma once

class xObject {
 public:
  virtual ~xObject() = default;
};
