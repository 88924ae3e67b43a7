#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include "Core/Math/Matrix.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingMeltNode.h"
#include "Fwd/Meshing/MeshingReactionDiffusionNode.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the sampled distance
// volumes: objects, reaction-diffusion and melt.

namespace {

// The binding row of the kinds that sample a volume of their own: enabled
// when in range with a volume.
template <typename GridTransform>
void BindSampledVolume(ProceduralBinding& b, MeshingBaseNode& node, D3D11::VolumeTexture* volume,
                       const GridTransform& gridTransform, float distanceOffset, float shellThickness)
{
    const bool enabled = volume && b.InRange(node);
    if (enabled)
    {
        Core::Matrix worldToGrid;
        float g = 1.0f;
        gridTransform(worldToGrid, g);
        b.Set(0, worldToGrid);
        b.Set(2, ProceduralCode::Inverse(worldToGrid));
        b.Set(1, Core::Vector4(g, g, g, g));
        b.Set(3, volume);
        b.Set(4, static_cast<D3D11::VolumeTexture*>(nullptr));
        b.Set(ProceduralParamEntry::kBlendWeightSlot, node.m_csgBlendWeight.GetCurrentValue());
        // The distance offset travels in tenths.
        b.Set(7, distanceOffset * 0.1f);
        b.Set(ProceduralParamEntry::kColourSlot,
              Core::Vector4(node.m_materialColour[0], node.m_materialColour[1], node.m_materialColour[2],
                            node.m_materialColour[3]));
        b.Set(8, shellThickness);
    }
    b.Set(ProceduralParamEntry::kEnabledSlot, int32_t(enabled ? 1 : 0));
}

bool SharedOptionsMatch(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    return entry.m_names[ProceduralParamEntry::kCustomCodeSlot] == node.m_customCsgCode &&
           entry.m_alwaysEnabled == node.m_alwaysEnabled;
}

void StoreReactionDiffusion(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    const auto& rd = static_cast<const MeshingReactionDiffusionNode&>(node);
    entry.m_optionA = rd.m_fillMode;
    entry.m_optionC = rd.m_smoothen;
}

bool ReactionDiffusionMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    const auto& rd = static_cast<const MeshingReactionDiffusionNode&>(node);
    return SharedOptionsMatch(node, entry) && entry.m_optionA == rd.m_fillMode && entry.m_optionC == rd.m_smoothen;
}

void BindReactionDiffusion(ProceduralBinding& b, MeshingBaseNode& node)
{
    auto& rd = static_cast<MeshingReactionDiffusionNode&>(node);
    BindSampledVolume(
        b, node, rd.m_stateVolume.Get(),
        [&rd](Core::Matrix& m, float& g) { rd.GetGridTransform(Core::Matrix(), m, g); },
        rd.m_distanceOffset.GetCurrentValue(), rd.m_shellThickness.GetCurrentValue());
}

void StoreMelt(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    entry.m_optionA = static_cast<const MeshingMeltNode&>(node).m_fillMode;
}

bool MeltMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    return SharedOptionsMatch(node, entry) && entry.m_optionA == static_cast<const MeshingMeltNode&>(node).m_fillMode;
}

void BindMelt(ProceduralBinding& b, MeshingBaseNode& node)
{
    auto& melt = static_cast<MeshingMeltNode&>(node);
    BindSampledVolume(
        b, node, melt.m_meltVolume.Get(),
        [&melt](Core::Matrix& m, float& g) { melt.GetGridTransform(Core::Matrix(), m, g); },
        melt.m_distanceOffset.GetCurrentValue(), melt.m_shellThickness.GetCurrentValue());
}

} // namespace

const ProceduralShapeCode kObjectShapeCode{};
const ProceduralShapeCode kReactionDiffusionShapeCode{
    .store = StoreReactionDiffusion, .matches = ReactionDiffusionMatches, .bind = BindReactionDiffusion};
const ProceduralShapeCode kMeltShapeCode{.store = StoreMelt, .matches = MeltMatches, .bind = BindMelt};

} // namespace Halvenmark::Fwd
