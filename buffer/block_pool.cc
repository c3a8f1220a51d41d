/*
 * Gets slab memory from the C heap, retrying as operator new does.
 */
#include "buffer/block_pool.h"

#include <cstdlib>
#include <new>

namespace replay {

char* AllocateSlab(std::size_t alignment, std::size_t bytes) {
  void* memory = nullptr;
  while ((memory = std::aligned_alloc(alignment, bytes)) == nullptr) {
    // Read again after each failure, since a handler may install another or none.
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
  return static_cast<char*>(memory);
}

void FreeSlab(char* slab) { std::free(slab); }

}  // namespace replay
