// The tag vocabulary: the 289 known tag names with their ids. Tags outside the vocabulary are
// legal everywhere; they simply have no id.
#pragma once

#include <cstdint>

struct StringIdPair {
  const char* name;
  std::int32_t id;
};

// Ids that code tests by number.
constexpr std::int32_t kTagCode = 7;
constexpr std::int32_t kTagObject = 29;
constexpr std::int32_t kTagComponentData = 283;
constexpr std::int32_t kTagOleSaveFile = 284;

constexpr int kTagCount = 289;

// The id of the vocabulary entry whose name equals name ignoring ASCII letter case; -1 when
// there is none. "Res_String" gives 140, never 144.
std::int32_t TagIdOf(const char* name);

// The name of a tag exactly as the vocabulary spells it, for ids 0 to 287; null for every other
// id (288, "ZZZZZZZZ", included).
const char* TagNameOf(std::int32_t id);

// The whole table in id order, followed by its end entry {null, -1}.
const StringIdPair* TagTable();
