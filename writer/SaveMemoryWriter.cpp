#include "writer/SaveMemoryWriter.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/TextFile.h"

// The state the layout shares with the thread that writes its bytes. The thread writes the
// bytes from written up to published, which the layout no longer changes; the layout moves the
// text only while the thread is not writing (busy is false) and tells it the new base.
struct SaveMemoryWriter::Stream {
  explicit Stream(platform::TextOutput& to) : output(to) {}

  // Writes whole pieces as they are published, and at the end the rest.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      ready.wait(lock,
                 [this] { return stopped || finished || published - written >= kStreamPiece; });
      std::size_t count = published - written;
      if (!finished)
        count -= count % kStreamPiece;
      if (stopped || failed || count == 0)
        return;
      const char* const from = base + written;
      busy = true;
      lock.unlock();
      const bool ok = output.WriteStored(from, count);
      lock.lock();
      busy = false;
      written += count;
      failed = !ok;
      idle.notify_all();
    }
  }

  platform::TextOutput& output;
  std::mutex mutex;
  std::condition_variable ready;  // more to write, or the end
  std::condition_variable idle;   // a write is done
  const char* base = nullptr;
  std::size_t published = 0;
  std::size_t written = 0;
  std::size_t mark = 0;  // the layout's next hand-over: the end of the piece it fills
  bool busy = false;
  bool finished = false;
  bool stopped = false;
  bool failed = false;
  std::thread thread;
};

SaveMemoryWriter::SaveMemoryWriter() : SaveWriter(LineEnds::CrLf) {
  const WString header = HeaderText();
  WriteBytes(header.CStr(), static_cast<std::size_t>(header.ByteCount()));
}

SaveMemoryWriter::~SaveMemoryWriter() {
  if (stream_ == nullptr)
    return;
  {
    const std::lock_guard<std::mutex> lock(stream_->mutex);
    stream_->stopped = true;
  }
  stream_->ready.notify_one();
  stream_->thread.join();
}

void SaveMemoryWriter::LendRoom(std::size_t size, std::size_t more) {
  char* const next = text_.Data() + size;
  end_ = text_.Data() + text_.Size();
  if (stream_ != nullptr) {
    const std::size_t lent = stream_->mark > size + more ? stream_->mark - size : more;
    if (lent < static_cast<std::size_t>(end_ - next))
      end_ = next + lent;
  }
  SetRoom(next, end_);
}

bool SaveMemoryWriter::StreamTo(platform::TextOutput& output) {
  auto stream = std::make_unique<Stream>(output);
  stream->base = text_.Data();
  const std::size_t size = Size();
  stream->mark = size - size % kStreamPiece + kStreamPiece;
  Stream& running = *stream;
  try {
    stream->thread = std::thread([&running] { running.Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  stream_ = std::move(stream);
  LendRoom(size);
  return true;
}

bool SaveMemoryWriter::FinishStream() {
  if (stream_ == nullptr)
    return false;
  {
    const std::lock_guard<std::mutex> lock(stream_->mutex);
    stream_->published = Size();
    stream_->finished = true;
  }
  stream_->ready.notify_one();
  stream_->thread.join();
  const bool written = !stream_->failed;
  stream_.reset();
  LendRoom(Size());
  return written;
}

void SaveMemoryWriter::WriteBytes(const char* data, std::size_t length) {
  // Each line feed takes one byte more; room for the worst case is made at once.
  if (length > Room() / 2)
    Grow(length > SIZE_MAX / 2 ? SIZE_MAX : length * 2);
  char* next = RoomNext();
  SetRoom(next + platform::StoreLineEnds(data, length, next), End());
}

void SaveMemoryWriter::WriteRepeated(char ch, int count) {
  if (count <= 0)
    return;
  if (ch == '\n') {
    for (int i = 0; i < count; ++i)
      WriteChar(ch);
    return;
  }
  const auto length = static_cast<std::size_t>(count);
  if (length > Room())
    Grow(length);
  std::memset(RoomNext(), ch, length);
  SetRoom(RoomNext() + length, End());
}

void SaveMemoryWriter::Reserve(std::size_t bytes) {
  if (bytes > text_.Size())
    Grow(bytes - Size());
}

void SaveMemoryWriter::Reserve(std::size_t bytes, platform::LargeRoom room) {
  if (room.Size() > text_.Size()) {
    const std::size_t size = Size();
    if (size > 0)
      std::memcpy(room.Data(), text_.Data(), size);
    text_ = std::move(room);
    LendRoom(size);
  }
  Reserve(bytes);
}

void SaveMemoryWriter::Grow(std::size_t more) {
  const std::size_t size = Size();
  if (more > SIZE_MAX - size)
    throw std::bad_alloc();
  std::unique_lock<std::mutex> lock;
  if (stream_ != nullptr) {
    // The bytes before size are final: the pieces they fill are handed to the thread.
    lock = std::unique_lock<std::mutex>(stream_->mutex);
    if (size >= stream_->mark) {
      stream_->published = size;
      stream_->mark = size - size % kStreamPiece + kStreamPiece;
      stream_->ready.notify_one();
    }
  }
  const std::size_t capacity = text_.Size();
  if (capacity - size < more) {
    std::size_t room = capacity < 4096 ? 4096 : capacity;
    while (room - size < more)
      room = room > SIZE_MAX / 2 ? SIZE_MAX : room * 2;
    if (stream_ != nullptr) {
      // The text may move: not while the thread writes from it.
      stream_->idle.wait(lock, [this] { return !stream_->busy; });
    }
    if (!text_.Reserve(room, size))
      throw std::bad_alloc();
    if (stream_ != nullptr)
      stream_->base = text_.Data();
  }
  LendRoom(size, more);
}

bool SaveMemoryWriter::SameAsFile(const char* path) const {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
  if (file == nullptr)
    return false;
  const std::string_view stored = Bytes();
  std::size_t matched = 0;
  char chunk[64 * 1024];
  std::size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    if (count > stored.size() - matched || std::memcmp(chunk, stored.data() + matched, count) != 0)
      return false;
    matched += count;
  }
  return std::ferror(file.get()) == 0 && matched == stored.size();
}
