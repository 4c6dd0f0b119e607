/*
 * Gathers the layout's bytes in one heap buffer and hands them to a text output that puts the file
 * in place on commit. The buffer doubles as the room lent to the base class, so the room's next
 * pointer is the only record of how full it is. Open resets all state and writes the header, the
 * primitives or the layout fill the buffer, and Close flushes and commits. Bytes flushed while no
 * file is open are dropped.
 */
#include "writer/SaveNVFile.h"

#include <algorithm>
#include <cstring>

#include "platform/FileSystem.h"

SaveNVFile::SaveNVFile() : buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
  // Lends the whole buffer; Count is a pointer difference and means nothing before this.
  SetCount(0);
}

SaveNVFile::~SaveNVFile() = default;  // output_ abandons an uncommitted file

bool SaveNVFile::Open(const char* path, const char* permissionsFrom) {
  output_.Abandon();
  return Started(output_.Open(path, permissionsFrom));
}

bool SaveNVFile::Open(const platform::Directory& directory, const char* name,
                      const platform::InputFile* model) {
  output_.Abandon();
  return Started(output_.Open(directory, name, model));
}

bool SaveNVFile::Started(bool opened) {
  open_ = false;
  committed_ = false;
  SetCount(0);
  errorNumber_ = 0;
  if (!opened) {
    // A failure without a number of its own is reported as an input/output error.
    errorNumber_ = output_.ErrorNumber() != 0 ? output_.ErrorNumber()
                                              : platform::ErrorOf(platform::ErrorKind::InputOutput);
    return false;
  }
  // Must precede the header, because Put ignores data while open_ is false. The header bypasses
  // the buffer, so a failing write already shows in Open's result.
  open_ = true;
  WString header = HeaderText();
  Put(header.CStr(), static_cast<std::size_t>(header.ByteCount()));
  if (output_.Failed()) {
    output_.Abandon();
    open_ = false;
    return false;
  }
  return true;
}

bool SaveNVFile::Close() {
  if (!open_)
    return committed_;
  // Must run before open_ is cleared, or Put would drop the last bytes.
  Flush();
  open_ = false;
  if (!output_.Commit()) {
    // An earlier write failure keeps its number.
    if (errorNumber_ == 0)
      errorNumber_ = output_.ErrorNumber() != 0
                         ? output_.ErrorNumber()
                         : platform::ErrorOf(platform::ErrorKind::InputOutput);
    return false;
  }
  committed_ = true;
  return true;
}

// Every write is checked; the first failure is kept, and the output refuses everything after
// it, so Close reports it.
void SaveNVFile::Put(const char* data, std::size_t length) {
  if (!open_ || length == 0)
    return;
  if (!output_.Write(data, length) && errorNumber_ == 0) {
    errorNumber_ = output_.ErrorNumber() != 0 ? output_.ErrorNumber()
                                              : platform::ErrorOf(platform::ErrorKind::InputOutput);
  }
}

void SaveNVFile::Flush() {
  Put(buffer_.get(), static_cast<std::size_t>(Count()));
  SetCount(0);
}

bool SaveNVFile::MakeRoom(std::size_t more) {
  // A larger request could not fit even in an empty buffer, so nothing is flushed for it.
  if (more > static_cast<std::size_t>(kBufferSize))
    return false;
  Flush();
  return true;
}

void SaveNVFile::WriteChar(char ch) {
  const int count = Count();
  buffer_[static_cast<std::size_t>(count)] = ch;
  SetCount(count + 1);
  if (count + 1 == kBufferSize)
    Flush();
}

void SaveNVFile::WriteBytes(const char* data, std::size_t length) {
  if (length == 0)
    return;
  const int count = Count();
  const auto room = static_cast<std::size_t>(kBufferSize - count);
  if (length <= room) {
    std::memcpy(buffer_.get() + count, data, length);
    SetCount(count + static_cast<int>(length));
    if (Count() == kBufferSize)
      Flush();
    return;
  }
  // Earlier bytes go first to keep the order. With 65000 bytes waiting, room is 536: a run of 1000
  // flushes them and then starts the buffer afresh.
  Flush();
  if (length >= static_cast<std::size_t>(kBufferSize)) {
    Put(data, length);
    return;
  }
  std::memcpy(buffer_.get(), data, length);
  SetCount(static_cast<int>(length));
}

void SaveNVFile::WriteRepeated(char ch, int count) {
  while (count > 0) {
    const int used = Count();
    // If the layout has filled the room exactly, part is 0 and the flush below makes space for the
    // next pass.
    const int part = std::min(kBufferSize - used, count);
    std::memset(buffer_.get() + used, ch, static_cast<std::size_t>(part));
    SetCount(used + part);
    count -= part;
    if (used + part == kBufferSize)
      Flush();
  }
}
