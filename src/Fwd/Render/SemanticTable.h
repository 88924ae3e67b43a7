#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace Halvenmark::Fwd {

// One name of the engine's semantic table and its id.
struct SemanticName
{
    const char* m_name;
    uint32_t m_id;
};

// Names in the table and distinct ids they map to (1 to 234; 37, 136 and
// 138 have no name).
constexpr int kSemanticNameCount = 315;
constexpr int kSemanticIdCount = 231;

// The id of a semantic, letter case ignored; 0 when the table lacks it.
int LookUpSemanticId(std::string_view semantic);
// Every name with its id, sorted case-insensitively.
std::span<const SemanticName> SemanticNames();

} // namespace Halvenmark::Fwd
