#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "Fwd/Render/Semantic.h"

namespace Halvenmark::Fwd {

// One name of the engine's semantic table and its id.
struct SemanticName
{
    constexpr SemanticName(const char* name, Semantic id) : m_name(name), m_id(ToId(id)) {}

    const char* m_name;
    uint32_t m_id;
};

// Names in the table and distinct ids they map to (1 to 234; 37, 136 and
// 138 have no name).
constexpr int kSemanticNameCount = 316;
constexpr int kSemanticIdCount = 232;

// The id of a semantic, letter case ignored; 0 when the table lacks it.
int LookUpSemanticId(std::string_view semantic);
// Every name with its id, sorted case-insensitively.
std::span<const SemanticName> SemanticNames();

} // namespace Halvenmark::Fwd
