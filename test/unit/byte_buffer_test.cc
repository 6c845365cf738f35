#include "base/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace unwoff2 {
namespace {

// shrink_to_fit: what decodeAsync's results go through before they are
// handed over, so that their memory holds the font and no more.
TEST(ByteBufferShrink, KeepsTheBytesAndDropsTheReservation) {
  ByteBuffer b;
  b.reserve(1 << 20);
  for (int i = 0; i < 1000; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  b.shrink_to_fit();
  EXPECT_EQ(b.size(), 1000u);
  EXPECT_EQ(b.capacity(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(b.data()[i], static_cast<uint8_t>(i * 7));
}

// Borrowed memory belongs to someone else: never reallocated.
TEST(ByteBufferShrink, LeavesBorrowedMemoryAlone) {
  uint8_t memory[64] = {};
  ByteBuffer borrowed = ByteBuffer::borrowing(memory, sizeof memory);
  borrowed.append_zeros(10);
  borrowed.shrink_to_fit();
  EXPECT_EQ(borrowed.data(), memory);
  EXPECT_EQ(borrowed.capacity(), sizeof memory);
  EXPECT_FALSE(borrowed.owns_memory());
}

}  // namespace
}  // namespace unwoff2
