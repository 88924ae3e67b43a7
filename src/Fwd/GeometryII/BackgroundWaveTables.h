#pragma once

#include <cstdint>

// The stored wave model the Background Wave draws: a vertex table of
// position, unit normal and an unused texture coordinate (eight floats a
// vertex, positions in hundredths of a scene unit) and a triangle table of
// three vertex numbers a triangle. Written at build time by
// hm_background_wave_tables.
namespace Halvenmark::Fwd::BackgroundWaveTables {

constexpr uint32_t kVertexCount = 19200;
constexpr uint32_t kTriangleCount = 38400;
constexpr uint32_t kFloatsPerVertex = 8;

// The vertex records as the bits of their floats.
extern const uint32_t kVertexWords[kVertexCount * kFloatsPerVertex];
extern const uint32_t kTriangleIndices[kTriangleCount * 3];

} // namespace Halvenmark::Fwd::BackgroundWaveTables
