// The system's own structured storage as a witness for the compound-file layer: files that the
// system wrote are changed by our layer (streams grown out of the mini stream, a stream large
// enough for the DIFAT, versions 3 and 4), then read back by the system, which must find the
// class ID and every stream's bytes; and a file the system wrote is converted and read back.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "migrate/OleSaveFiles.h"
#include "platform/compound/CompoundFile.h"
#include "support/OleWitness.h"
#include "support/TempDir.h"

namespace {

using Streams = std::map<std::string, std::string>;

// Releases a COM interface when it goes out of scope.
template <typename Interface>
class Held {
 public:
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (pointer_ != nullptr)
      pointer_->Release();
  }
  Interface** Out() { return &pointer_; }
  Interface* operator->() const { return pointer_; }
  Interface* Get() const { return pointer_; }

 private:
  Interface* pointer_ = nullptr;
};

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(),
                                           static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
  return wide;
}

std::string Narrow(const wchar_t* text) {
  char narrow[64] = {};
  ::WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
  return narrow;
}

CLSID ClassOf(const platform::ClassId& id) {
  CLSID clsid;
  static_assert(sizeof clsid == sizeof id.bytes);
  std::memcpy(&clsid, id.bytes, sizeof clsid);
  return clsid;
}

platform::ClassId FromHex(const std::string& hex) {
  platform::ClassId id;
  for (std::size_t i = 0; i < sizeof id.bytes; ++i)
    id.bytes[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return id;
}

// Writes a compound file with the system's structured storage: version 3 (512-byte sectors)
// or version 4 (4096-byte sectors), the class ID and one stream per entry of streams.
bool CreateWithSystem(const std::string& path, int version, const platform::ClassId& id,
                      const Streams& streams) {
  Held<IStorage> storage;
  const DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  STGOPTIONS options{};
  options.usVersion = 1;
  options.ulSectorSize = version == 4 ? 4096 : 512;
  HRESULT result =
      ::StgCreateStorageEx(Wide(path).c_str(), mode, STGFMT_DOCFILE, 0, &options, nullptr,
                           IID_IStorage, reinterpret_cast<void**>(storage.Out()));
  if (FAILED(result)) {
    ADD_FAILURE() << "StgCreateStorageEx: " << std::hex << result;
    return false;
  }
  const CLSID clsid = ClassOf(id);
  if (FAILED(::WriteClassStg(storage.Get(), clsid)))
    return false;
  for (const auto& [name, bytes] : streams) {
    Held<IStream> stream;
    if (FAILED(storage->CreateStream(Wide(name).c_str(), mode & ~STGM_CREATE, 0, 0, stream.Out())))
      return false;
    ULONG written = 0;
    if (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) ||
        written != bytes.size())
      return false;
  }
  return SUCCEEDED(storage->Commit(STGC_DEFAULT));
}

// Reads a compound file with the system's structured storage: its class ID and every stream
// directly under the root, by the names the storage itself lists.
bool ReadWithSystem(const std::string& path, CLSID& clsid, Streams& streams) {
  Held<IStorage> storage;
  HRESULT result = ::StgOpenStorage(Wide(path).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                    nullptr, 0, storage.Out());
  if (FAILED(result)) {
    ADD_FAILURE() << "StgOpenStorage: " << std::hex << result;
    return false;
  }
  if (FAILED(::ReadClassStg(storage.Get(), &clsid)))
    return false;
  Held<IEnumSTATSTG> entries;
  if (FAILED(storage->EnumElements(0, nullptr, 0, entries.Out())))
    return false;
  STATSTG entry;
  while (entries->Next(1, &entry, nullptr) == S_OK) {
    const std::string name = Narrow(entry.pwcsName);
    const bool isStream = entry.type == STGTY_STREAM;
    ::CoTaskMemFree(entry.pwcsName);
    if (!isStream)
      continue;
    Held<IStream> stream;
    if (FAILED(storage->OpenStream(Wide(name).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                   stream.Out())))
      return false;
    std::string bytes(static_cast<std::size_t>(entry.cbSize.QuadPart), '\0');
    ULONG read = 0;
    if (!bytes.empty() &&
        (FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)) ||
         read != bytes.size()))
      return false;
    streams[name] = bytes;
  }
  return true;
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return bytes;
}

void ExpectSystemReads(const std::string& path, const platform::ClassId& id,
                       const Streams& expected) {
  CLSID clsid{};
  Streams streams;
  ASSERT_TRUE(ReadWithSystem(path, clsid, streams));
  EXPECT_TRUE(::IsEqualCLSID(clsid, ClassOf(id)));
  ASSERT_EQ(streams.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(streams.count(name), 1u);
    EXPECT_EQ(streams[name].size(), bytes.size());
    EXPECT_TRUE(streams[name] == bytes);
  }
}

TEST(StructuredStorage, ReadsEveryFileOurLayerWrote) {
  struct Case {
    const char* name;
    int version;
    std::size_t grownList;   // the list grows to this size (from 100 bytes in the mini stream)
    std::size_t grownOther;  // "Other" grows to this size (from 5000 bytes); 0 leaves it
  };
  const Case cases[] = {
      {"v3, a stream grown out of the mini stream", 3, 9000, 0},
      {"v4, a stream grown out of the mini stream", 4, 9000, 0},
      {"v3, a stream grown past what the header's FAT list holds (DIFAT)", 3, 3000,
       8 * 1024 * 1024},
      {"v4, both streams grown", 4, 4096, 300000},
  };
  const platform::ClassId id = FromHex(ole::kOleSaveFileClassHex);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "objects.ole";
    Streams streams = {{"WOleObjectList", Pattern(100, 1)},
                       {"Other", Pattern(5000, 2)},
                       {"Small", Pattern(10, 3)}};
    ASSERT_TRUE(CreateWithSystem(path, c.version, id, streams));
    EXPECT_EQ(TempDir::Read(path)[26], static_cast<char>(c.version)) << "the header's version";
    {
      platform::CompoundFile file;
      ASSERT_TRUE(file.Open(path.c_str())) << file.ErrorNumber();
      EXPECT_EQ(file.RootClassId(), id);
      platform::CompoundStream* list = file.OpenStream("WOleObjectList");
      ASSERT_NE(list, nullptr);
      streams["WOleObjectList"] = Pattern(c.grownList, 4);
      ASSERT_TRUE(list->Write(streams["WOleObjectList"].data(), c.grownList));
      if (c.grownOther > 0) {
        platform::CompoundStream* other = file.OpenStream("Other");
        ASSERT_NE(other, nullptr);
        streams["Other"] = Pattern(c.grownOther, 5);
        ASSERT_TRUE(other->Write(streams["Other"].data(), c.grownOther));
      }
      ASSERT_TRUE(file.Commit()) << file.ErrorNumber();
    }
    ExpectSystemReads(path, id, streams);
  }
}

TEST(StructuredStorage, AFileTheSystemWroteIsConvertedAndReadBack) {
  const platform::ClassId id = FromHex(ole::kOleSaveFileClassHex);
  for (const int version : {3, 4}) {
    SCOPED_TRACE(version);
    TempDir dir;
    const std::string path = dir / "form.ole";
    // 80 records: the list grows from the mini stream (3848 bytes) into regular sectors.
    const Streams before = {{"WOleObjectList", ole::OldList(80, 42, 80)},
                            {"Other", Pattern(700, 6)}};
    ASSERT_TRUE(CreateWithSystem(path, version, id, before));
    const std::string original = TempDir::Read(path);
    dir.Write("form.ole~", "an older backup");  // replaced
    ASSERT_EQ(ConvertOleObjectList(path.c_str()).failure, OleListFailure::None);
    Streams after = before;
    after["WOleObjectList"] = ole::NewList(80, 42, 80);
    ExpectSystemReads(path, id, after);
    EXPECT_EQ(TempDir::Read(path + "~"), original);
    ExpectSystemReads(path + "~", id, before);
  }
}

// A directory at the backup name fails the commit with the system's error and leaves the file.
TEST(StructuredStorage, ADirectoryAtTheBackupNameFailsTheConversion) {
  TempDir dir;
  const std::string path = dir / "form.ole";
  ASSERT_TRUE(CreateWithSystem(path, 3, FromHex(ole::kOleSaveFileClassHex),
                               {{"WOleObjectList", ole::OldList(2, 1)}}));
  const std::string bytes = TempDir::Read(path);
  ASSERT_TRUE(::CreateDirectoryA((path + "~").c_str(), nullptr));
  const OleListResult result = ConvertOleObjectList(path.c_str());
  EXPECT_EQ(result.failure, OleListFailure::SystemError);
  EXPECT_EQ(result.errorNumber, ERROR_ACCESS_DENIED);
  EXPECT_EQ(TempDir::Read(path), bytes);
  EXPECT_TRUE(std::filesystem::is_directory(path + "~"));
}

// Each refusal is told by its reason from the Windows layer's own error values, and leaves the
// file as it was. A file the system's structured storage holds open exclusively (as the
// development environment holds it) is held by another program.
TEST(StructuredStorage, RefusalsTellWhy) {
  TempDir dir;
  const platform::ClassId id = FromHex(ole::kOleSaveFileClassHex);
  const std::string path = dir / "form.ole";
  ASSERT_TRUE(CreateWithSystem(path, 3, id, {{"WOleObjectList", ole::OldList(2, 1)}}));
  const std::string other = dir / "other.ole";
  ASSERT_TRUE(CreateWithSystem(other, 3, FromHex("0609020000000000c000000000000046"),
                               {{"WOleObjectList", ole::OldList(2, 1)}}));
  const std::string text = dir.Write("text.ole", "not a compound file\n");
  const std::string bytes = TempDir::Read(path);
  const std::string otherBytes = TempDir::Read(other);

  const auto failureOf = [](const std::string& name) {
    const OleListResult result = ConvertOleObjectList(name.c_str());
    EXPECT_EQ(result.errorNumber, 0) << name;
    return result.failure;
  };
  EXPECT_EQ(failureOf(dir / "missing.ole"), OleListFailure::NoSuchFile);
  EXPECT_EQ(failureOf(dir / "missing/form.ole"), OleListFailure::NoSuchFile);
  EXPECT_EQ(failureOf(dir.Path()), OleListFailure::NotACompoundFile);
  EXPECT_EQ(failureOf(text), OleListFailure::NotACompoundFile);
  EXPECT_EQ(failureOf(other), OleListFailure::AnotherClass);
  {
    platform::CompoundFile holder;
    ASSERT_TRUE(holder.Open(path.c_str()));
    EXPECT_EQ(failureOf(path), OleListFailure::HeldElsewhere);
  }
  {
    Held<IStorage> storage;
    ASSERT_TRUE(SUCCEEDED(::StgOpenStorage(Wide(path).c_str(), nullptr,
                                           STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                           storage.Out())));
    EXPECT_EQ(failureOf(path), OleListFailure::HeldElsewhere);
  }
  EXPECT_EQ(TempDir::Read(path), bytes);
  EXPECT_EQ(TempDir::Read(other), otherBytes);
  EXPECT_EQ(TempDir::Read(text), "not a compound file\n");
  EXPECT_EQ(failureOf(path), OleListFailure::None);  // released: now it converts
}

}  // namespace
