#include "engine/model/grid_map.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ll::grid_detail {

void* allocChunk(size_t bytes) {
  void* p = ::operator new(bytes);
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(MADV_POPULATE_WRITE)
  // The whole pages inside the chunk, faulted in now with one call. Pages
  // already in use are left as they are; a kernel without the call (before
  // 5.14) refuses it, and the pages then fault in one by one as written.
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t first = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t last = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
  return p;
}

void freeChunk(void* p) { ::operator delete(p); }

}  // namespace ll::grid_detail
