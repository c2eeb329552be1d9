// The engine's WebAssembly builds run with the same 8 MiB stack as the host's
// engine thread (emscripten's default is smaller).
#include <gtest/gtest.h>

#include <emscripten/stack.h>

#include <cstddef>
#include <cstdint>

namespace {

// Uses about 64 KiB of stack per level; volatile keeps the frames real.
int descend(int levels) {
  volatile unsigned char frame[64 * 1024];
  frame[0] = static_cast<unsigned char>(levels);
  frame[sizeof frame - 1] = 1;
  return levels == 0 ? frame[sizeof frame - 1] : descend(levels - 1) + frame[0] * 0 + 1;
}

TEST(WasmStack, IsEightMegabytes) {
  const uintptr_t size = emscripten_stack_get_base() - emscripten_stack_get_end();
  EXPECT_GE(size, std::size_t{8} << 20);
}

TEST(WasmStack, SixMegabytesOfFramesFit) {
  EXPECT_LT(std::size_t{96} * 64 * 1024, emscripten_stack_get_free());
  EXPECT_EQ(descend(96), 97);
}

}  // namespace
