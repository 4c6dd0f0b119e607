// SaveNVFile: the writer that puts a save file on disk. Output is gathered in a buffer of
// kBufferSize bytes and handed on whenever it is full (a run longer than the buffer goes straight
// on, after it) into a temporary file beside the target, with every line feed stored as carriage
// return + line feed. The file appears under its name only when Close has written everything and
// renamed it there. The buffer is the room the layout assembles its lines in.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/TextFile.h"
#include "writer/SaveWriter.h"

class SaveNVFile : public SaveWriter {
 public:
  SaveNVFile();
  SaveNVFile(const SaveNVFile&) = delete;
  SaveNVFile& operator=(const SaveNVFile&) = delete;
  // A writer that was not closed leaves the target as it was: the temporary file is removed.
  ~SaveNVFile() override;

  // Starts the file and writes the header line at once. False (ErrorNumber tells why) when
  // the file cannot be created or the header cannot be written.
  // permissionsFrom names the file whose permissions the written file takes (the file it
  // replaces, which may stand under its backup name by then); null means path itself.
  bool Open(const char* path, const char* permissionsFrom = nullptr);
  // The same beside the entry name of a directory held open, the written file taking the
  // permissions of the open file model (null: those of a new file).
  bool Open(const platform::Directory& directory, const char* name,
            const platform::InputFile* model);
  // Writes out the buffer and puts the finished file under its name. True only when every
  // byte reached the file and it now stands complete under its name; on false the target is
  // left as it was. Without an open file it answers whether an earlier Close succeeded.
  bool Close();
  // The error number of the first failure, 0 when there was none.
  int ErrorNumber() const { return errorNumber_; }

  void WriteBytes(const char* data, std::size_t length) override;
  void WriteChar(char ch) override;
  void WriteRepeated(char ch, int count) override;

  // Large enough that the output costs few system calls per megabyte, small enough to come from
  // the heap's reused memory for every file.
  static constexpr int kBufferSize = 64 * 1024;

 protected:
  bool MakeRoom(std::size_t more) override;

 private:
  // Starts the file whose temporary file was created (opened) or not.
  bool Started(bool opened);
  void Flush();
  void Put(const char* data, std::size_t length);
  // Bytes waiting in the buffer: the lent room begins behind them.
  int Count() const { return static_cast<int>(RoomNext() - buffer_.get()); }
  void SetCount(int count) { SetRoom(buffer_.get() + count, buffer_.get() + kBufferSize); }

  platform::TextOutput output_;
  std::unique_ptr<char[]> buffer_;
  bool open_ = false;
  bool committed_ = false;
  int errorNumber_ = 0;
};
