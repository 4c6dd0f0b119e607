// Large rooms: growing keeps what was written, across the sizes the heap serves and those
// mapped from the system, and a room passes whole from one owner to another.
#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

namespace {

char PatternAt(std::size_t i) {
  return static_cast<char>('a' + (i * 7 + i / 4096) % 26);
}

TEST(LargeRoom, GrowingKeepsTheWrittenBytes) {
  platform::LargeRoom room;
  std::size_t written = 0;
  for (std::size_t size : {std::size_t{100}, std::size_t{64} << 10, std::size_t{900} << 10,
                           std::size_t{3} << 20, std::size_t{20} << 20, std::size_t{21} << 20}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(room.Reserve(size, written));
    ASSERT_GE(room.Size(), size);
    for (std::size_t i = 0; i < written; ++i) {
      if (room.Data()[i] != PatternAt(i)) {
        ADD_FAILURE() << "byte " << i << " lost";
        break;
      }
    }
    for (std::size_t i = written; i < size; ++i)
      room.Data()[i] = PatternAt(i);
    written = size;
  }
  // Asking for less keeps the room as it is.
  char* const data = room.Data();
  ASSERT_TRUE(room.Reserve(10, written));
  EXPECT_EQ(room.Data(), data);
}

TEST(LargeRoom, MovesToItsNextOwner) {
  for (std::size_t size : {std::size_t{4096}, std::size_t{2} << 20}) {
    SCOPED_TRACE(size);
    platform::LargeRoom first;
    ASSERT_TRUE(first.Reserve(size, 0));
    first.Data()[size - 1] = 'z';
    char* const data = first.Data();
    platform::LargeRoom second(std::move(first));
    EXPECT_EQ(first.Data(), nullptr);
    EXPECT_EQ(first.Size(), 0u);
    EXPECT_EQ(second.Data(), data);
    platform::LargeRoom third;
    ASSERT_TRUE(third.Reserve(100, 0));
    third = std::move(second);  // the room third had goes back
    EXPECT_EQ(third.Data(), data);
    EXPECT_EQ(third.Data()[size - 1], 'z');
    third.Reset();
    EXPECT_EQ(third.Data(), nullptr);
  }
}

}  // namespace

namespace {

// Rooms given back and asked for again, as the files of a run do: no two rooms in use share a
// byte, and each keeps what was written into it while others come and go.
TEST(LargeRoom, RoomsInUseNeverOverlap) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Step {
    int slot;           // which of three rooms
    std::size_t bytes;  // 0 gives the room back
  };
  const Step steps[] = {{0, 3 * kMiB}, {0, 0},        {1, 2 * kMiB}, {0, 3 * kMiB},
                        {1, 0},        {2, 5 * kMiB}, {0, 0},        {1, 4 * kMiB},
                        {2, 0},        {2, 1 * kMiB}, {0, 6 * kMiB}, {1, 8 * kMiB}};
  platform::LargeRoom rooms[3];
  auto mark = [](int slot) { return static_cast<char>('A' + slot); };
  for (const Step& step : steps) {
    platform::LargeRoom& room = rooms[step.slot];
    if (step.bytes == 0) {
      room.Reset();
    } else {
      ASSERT_TRUE(room.Reserve(step.bytes, room.Size() < step.bytes ? room.Size() : step.bytes));
      for (std::size_t i = 0; i < room.Size(); i += 4096)
        room.Data()[i] = mark(step.slot);
    }
    for (int a = 0; a < 3; ++a) {
      if (rooms[a].Data() == nullptr)
        continue;
      for (std::size_t i = 0; i < rooms[a].Size(); i += 4096)
        ASSERT_EQ(rooms[a].Data()[i], mark(a)) << "room " << a << " byte " << i;
      for (int b = a + 1; b < 3; ++b) {
        if (rooms[b].Data() == nullptr)
          continue;
        const bool apart = rooms[a].Data() + rooms[a].Size() <= rooms[b].Data() ||
                           rooms[b].Data() + rooms[b].Size() <= rooms[a].Data();
        EXPECT_TRUE(apart) << "rooms " << a << " and " << b;
      }
    }
  }
}

}  // namespace
