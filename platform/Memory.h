// Room for the large buffers of a conversion: a file's bytes and its converted text. Large room
// is mapped from the system on its own and grows by remapping where the system can, so that
// growing it copies nothing; smaller room comes from the heap. A room can pass from one owner to
// the next (the bytes of a file, once parsed, become the room of its converted text), and the large
// room a thread gave back last serves its next request (the next file's bytes), so that pages are
// touched once rather than per use. A thread holds at most that one room beyond what it uses; it is
// given back when the thread ends.
#pragma once

#include <cstddef>

namespace platform {

// Room of at least bytes bytes, or null when memory cannot be had; bytes becomes the size
// given, which ResizeLarge and FreeLarge must be told. Its contents are unspecified.
void* AllocateLarge(std::size_t& bytes);
// Makes room of bytes bytes hold at least newBytes, its first kept bytes unchanged (kept is at
// most bytes); the room may move. Null when memory cannot be had: the room is then as it was.
void* ResizeLarge(void* room, std::size_t& bytes, std::size_t newBytes, std::size_t kept);
void FreeLarge(void* room, std::size_t bytes);
// Gives the calling thread's spare room back to the system, once no file is left for it: the
// pages of a large file's room are then freed while the run waits for its last output to reach
// the disk, rather than at its end.
void GiveBackSpareRoom();
// Makes the pages of bytes bytes at room present before a system call writes into them; their
// contents become unspecified. Where the system takes a fault on a fresh page inside a system
// call under a lock of the whole process (Linux), threads that read parts of a large file at
// once contend for that lock at every page; their own first writes fault without it.
void PrepareForWriting(void* room, std::size_t bytes);

// Owns one room from AllocateLarge.
class LargeRoom {
 public:
  LargeRoom() = default;
  LargeRoom(const LargeRoom&) = delete;
  LargeRoom& operator=(const LargeRoom&) = delete;
  LargeRoom(LargeRoom&& other) noexcept;
  LargeRoom& operator=(LargeRoom&& other) noexcept;
  ~LargeRoom() { Reset(); }

  char* Data() const { return data_; }
  std::size_t Size() const { return size_; }

  // Makes the room hold at least bytes bytes, its first kept bytes unchanged (kept is at most
  // Size()). False when memory cannot be had; the room is then as it was.
  bool Reserve(std::size_t bytes, std::size_t kept);
  // Gives the memory back; the room is empty.
  void Reset();

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
