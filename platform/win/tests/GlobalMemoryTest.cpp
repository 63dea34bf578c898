#include "platform/win/GlobalMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(GlobalMemory, MovableBlockLifecycle) {
  const size_t live = win::LiveGlobalBlocks();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1244);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 1244u);
  EXPECT_EQ(win::LiveGlobalBlocks(), live + 1);

  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  for (size_t i = 0; i < 1244; ++i) ASSERT_EQ(bytes[i], 0) << i;
  std::memset(bytes, 0xAB, 1244);
  EXPECT_EQ(GlobalFlags(block) & 0xFF, 1u);

  // Lock counts nest: the block stays locked until the last unlock.
  auto* again = static_cast<uint8_t*>(GlobalLock(block));
  EXPECT_EQ(again, bytes);
  EXPECT_EQ(GlobalFlags(block) & 0xFF, 2u);
  EXPECT_NE(GlobalUnlock(block), 0);
  EXPECT_EQ(GlobalUnlock(block), 0);
  EXPECT_EQ(GlobalFlags(block), 0u);
  EXPECT_EQ(GlobalUnlock(block), 0);  // not locked: nothing to undo

  // Contents survive unlock and relock.
  bytes = static_cast<uint8_t*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[1243], 0xAB);
  GlobalUnlock(block);

  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(win::LiveGlobalBlocks(), live);
}

TEST(GlobalMemory, FreedAndUnknownHandlesAreRefused) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(GlobalFree(block), nullptr);

  int local = 0;
  for (HGLOBAL bad : {block, static_cast<HGLOBAL>(&local), reinterpret_cast<HGLOBAL>(uintptr_t{0x1234}), HGLOBAL{}}) {
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_EQ(GlobalUnlock(bad), 0);
    EXPECT_EQ(GlobalSize(bad), 0u);
    EXPECT_EQ(GlobalFlags(bad), GMEM_INVALID_HANDLE);
  }
  EXPECT_EQ(GlobalFree(block), block);  // a second free fails, returning the handle
  EXPECT_EQ(GlobalFree(nullptr), nullptr);

  // A new block never takes over a freed block's handle.
  HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 16);
  EXPECT_NE(next, block);
  GlobalFree(next);
}

TEST(GlobalMemory, FixedBlocksAreTheirOwnAddress) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_EQ(static_cast<uint8_t*>(block)[7], 0);
  EXPECT_EQ(GlobalSize(block), 8u);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, ZeroSizedAndImpossibleRequests) {
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GlobalSize(empty), 0u);
  EXPECT_EQ(GlobalLock(empty), nullptr);  // a discarded block has no memory
  EXPECT_EQ(GlobalFlags(empty), GMEM_DISCARDED);
  EXPECT_EQ(GlobalFree(empty), nullptr);

  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_MAX), nullptr);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_MAX / 2), nullptr);
}

TEST(GlobalMemory, FailureHookCountsSuccessfulAllocations) {
  win::SetGlobalAllocFailAfter(1);
  HGLOBAL first = GlobalAlloc(GHND, 4);
  HGLOBAL second = GlobalAlloc(GHND, 4);
  win::SetGlobalAllocFailAfter(-1);
  HGLOBAL third = GlobalAlloc(GHND, 4);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  GlobalFree(first);
  GlobalFree(third);
}

}  // namespace
