// The "WOleObjectList" stream in its two layouts, and compound files holding it, built by libgsf
// and read back by olefile through the compound-file tests' witnesses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"
#include "unit/platform/CompoundWitness.h"

namespace ole {

inline const std::string kObjectList = "WOleObjectList";
// The class ID of the files beside forms, as olefile prints it and as the file stores it.
inline const std::string kOleSaveFileClass = "F08593F0-0011-00CD-978E-00805F789515";
inline const std::string kOleSaveFileClassHex = compound_witness::kOleListClassIdHex;

inline void AppendWord(std::string& bytes, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes += static_cast<char>((word >> shift) & 0xFF);
}

// Record i of a test list: 48 bytes that differ from record to record and from list to list.
inline std::string Record(std::uint32_t i, std::uint32_t seed = 0) {
  std::string record;
  for (std::uint32_t b = 0; b < 48; ++b)
    record += static_cast<char>((i * 7 + b * 13 + seed * 31 + 1) & 0xFF);
  return record;
}

// The old layout: {n, word}, then the n records.
inline std::string OldList(std::uint32_t count, std::uint32_t word, std::uint32_t seed = 0) {
  std::string bytes;
  AppendWord(bytes, count);
  AppendWord(bytes, word);
  for (std::uint32_t i = 0; i < count; ++i)
    bytes += Record(i, seed);
  return bytes;
}

// The new layout of the same list: {12, n, word}, then {56, record, 0} for each record.
inline std::string NewList(std::uint32_t count, std::uint32_t word, std::uint32_t seed = 0) {
  std::string bytes;
  AppendWord(bytes, 12);
  AppendWord(bytes, count);
  AppendWord(bytes, word);
  for (std::uint32_t i = 0; i < count; ++i) {
    AppendWord(bytes, 56);
    bytes += Record(i, seed);
    AppendWord(bytes, 0);
  }
  return bytes;
}

// A compound file written by gsf at path: the list (none when null) and two other root streams,
// one in the mini stream and one in regular sectors, under the root class ID classIdHex (the 16
// bytes as stored; empty: gsf's own, all zero). scratch holds the streams' source files.
inline bool Create(const TempDir& scratch, const std::string& path, const std::string* list,
                   const std::string& classIdHex = kOleSaveFileClassHex) {
  std::vector<std::pair<std::string, std::string>> streams = {{"Contents", std::string(6000, 'x')},
                                                              {"CompObj", "compobj bytes"}};
  if (list != nullptr)
    streams.emplace_back(kObjectList, *list);
  return compound_witness::GsfCreate(scratch, path, streams) &&
         (classIdHex.empty() || compound_witness::SetClassId(path, classIdHex));
}

// Checks, through olefile, that the file at path is before with its list replaced by list: the
// directory (names, class IDs, state bits, times, links) and every other stream as they were.
inline void ExpectListConverted(const compound_witness::Dump& before, const std::string& path,
                                const std::string& list) {
  const compound_witness::Dump after = compound_witness::DumpCompound(path);
  ASSERT_TRUE(after.ok) << path;
  EXPECT_EQ(after.directory, before.directory);
  std::map<int, std::string> expected = before.streams;
  ASSERT_EQ(before.indexOf.count(kObjectList), 1u) << path;
  expected[before.indexOf.at(kObjectList)] = list;
  EXPECT_EQ(after.streams, expected);
}

// olefile's view of a file, with its root class ID checked against the object lists' class.
inline compound_witness::Dump DumpOfListFile(const std::string& path) {
  compound_witness::Dump dump = compound_witness::DumpCompound(path);
  EXPECT_NE(dump.directory.find(" " + kOleSaveFileClass + " "), std::string::npos)
      << dump.directory;
  return dump;
}

}  // namespace ole
