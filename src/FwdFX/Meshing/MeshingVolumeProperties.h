#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {
class Effect;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::Fwd {
class MeshingBaseNode;
class BaseShader;
} // namespace Halvenmark::Fwd

namespace Halvenmark::FwdFX {

// The grid sizes the simulated volumes offer. The kernels wrap neighbours by
// masking with size - 1 and dispatch size / 4 groups, so a stored size that
// is none of them reaches the engine as the nearest one (the property
// keeps what was stored).
namespace MeshingGridSizes {
inline constexpr int32_t kVolume[] = {16, 32, 64, 128, 256};
inline constexpr int32_t kFluid[] = {32, 64, 128, 256};
// The nearest offered size; of two as near, the smaller.
uint32_t Nearest(int32_t stored, std::span<const int32_t> offered);
// The item list of a grid-size property: each value shown as its number.
void AppendOptions(FXBase::PropertyQuery& query, std::span<const int32_t> offered);
} // namespace MeshingGridSizes

// The properties the volume-sampling meshing wrappers (reaction-diffusion,
// melt) declare alike, in their order of declaration: the distance offset,
// the CSG mode they offer, the fill mode, the shell thickness, the three grid
// sizes, the blend weight, the material colour and the custom CSG code;
// then each wrapper's own, then "SDF Shader".
class MeshingVolumeProperties
{
public:
    MeshingVolumeProperties(const char* gridPrefix, std::span<const int32_t> csgModes);

    void DeclareLeading(FXBase::Effect& owner);
    void DeclareShader(FXBase::Effect& owner);
    // The plain members of the engine node: CSG mode, custom code; the grid
    // sizes and the fill mode are returned for the wrapper's own members.
    void ApplyCommon(Fwd::MeshingBaseNode& engine) const;
    uint32_t GridWidth() const { return MeshingGridSizes::Nearest(m_gridWidth, MeshingGridSizes::kVolume); }
    uint32_t GridHeight() const { return MeshingGridSizes::Nearest(m_gridHeight, MeshingGridSizes::kVolume); }
    uint32_t GridDepth() const { return MeshingGridSizes::Nearest(m_gridDepth, MeshingGridSizes::kVolume); }
    int32_t FillMode() const { return m_fillMode; }
    // The compiled effect of "SDF Shader"; null when none.
    Fwd::BaseShader* Shader() const;
    void CopyColour(Fwd::MeshingBaseNode& engine) const;
    // Option lists, widgets and the resource class of the shared
    // properties; false for every other query.
    bool Query(FXBase::PropertyQuery& query) const;

    std::string GridName(const char* axis) const;

    static constexpr const char* kSdfShader = "SDF Shader";

private:
    std::string m_gridPrefix;
    std::span<const int32_t> m_csgModes;
    int32_t m_csgMode = 1;
    int32_t m_fillMode = 0;
    int32_t m_gridWidth = 128;
    int32_t m_gridHeight = 128;
    int32_t m_gridDepth = 128;
    float m_distanceOffset = 0.0f;
    float m_shellThickness = 0.05f;
    float m_csgBlendWeight = 1.0f;
    float m_materialColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::string m_customCsgCode;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
