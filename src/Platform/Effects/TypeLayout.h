#pragma once

#include "Platform/Effects/EffectDescription.h"

#include <cstdint>
#include <vector>

// The two memory layouts an effect's data takes on Direct3D, computed from
// one type description so that the front end's reflection and the SPIR-V
// post-pass agree byte for byte:
// - constant buffers: 16-byte registers; a scalar or vector never straddles
//   a register; arrays, structures and matrices start a register; array
//   elements sit a register apart; what follows may fill the tail of the
//   last register.
// - structured buffers: tight packing on 4-byte boundaries, no padding.
namespace Halvenmark::Platform::Effects {

enum class LayoutRule : uint8_t
{
    ConstantBuffer,
    Structured,
};

// Where a type sits and the strides SPIR-V needs to state it.
struct TypeLayout
{
    uint32_t offset = 0;       // relative to the enclosing structure or buffer
    uint32_t size = 0;         // bytes from the start to the last byte used
    uint32_t arrayStride = 0;  // arrays: distance between elements
    uint32_t matrixStride = 0; // matrices: distance between columns (or rows when row major)
    std::vector<TypeLayout> members;
};

constexpr uint32_t kRegisterSize = 16;

// Lays a list of members out one after the other from offset 0 (a constant
// buffer's variables, a structure's members). The result's size is the end
// of the last member.
TypeLayout LayoutMembers(const std::vector<TypeDesc>& members, LayoutRule rule);

// Lays one type out at offset 0.
TypeLayout LayoutType(const TypeDesc& type, LayoutRule rule);

// Appends a member after `end` (the byte past everything placed so far).
TypeLayout PlaceMember(const TypeDesc& type, uint32_t end, LayoutRule rule);

// Number of scalar components of one element (struct members summed).
uint32_t ComponentCount(const TypeDesc& type);

} // namespace Halvenmark::Platform::Effects
