// Objects a module makes once and never destroys: they live as long as the process (a
// module's string manager, its installation locator, the locks that guard them). When the
// module is unloaded before the process ends they stay behind on purpose; leak checkers
// are told so.
#pragma once

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define VODAZ_LSAN 1
#endif

template <class T>
T* VXKeepForProcessLife(T* object) {
#if defined(VODAZ_LSAN)
  if (object) __lsan_ignore_object(object);
#endif
  return object;
}
