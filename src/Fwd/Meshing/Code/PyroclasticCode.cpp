#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include "Core/Math/Vector.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingPyroclasticNode.h"

namespace Halvenmark::Fwd {

// The layout test and binding of the pyroclastic displacement. Its code is
// not written in this build, so the generator passes the node over.

namespace {

// The slots the displacement binds: its colours take the places of the
// blend weight and the material colour of the shapes.
constexpr int32_t kPyroclasticTransformSlot = 0;
constexpr int32_t kPyroclasticNoiseScaleSlot = 1;
constexpr int32_t kPyroclasticAmplitudeSlot = 2;
constexpr int32_t kPyroclasticVolumeSlot = 3;
constexpr int32_t kPyroclasticColour0Slot = 10;
constexpr int32_t kPyroclasticColour1Slot = 11;

const MeshingPyroclasticNode& AsPyroclastic(const MeshingBaseNode& node)
{
    return static_cast<const MeshingPyroclasticNode&>(node);
}

Core::Vector4 PyroclasticColour(const float (&c)[4])
{
    return Core::Vector4(c[0], c[1], c[2], c[3]);
}

// The octave count is written into the code as a literal.
void StorePyroclastic(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    entry.m_optionB = AsPyroclastic(node).m_numOctaves;
}

bool PyroclasticMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    return entry.m_optionB == AsPyroclastic(node).m_numOctaves && entry.m_alwaysEnabled == node.m_alwaysEnabled;
}

// The code maps the position into the node's space itself, so the world
// matrix goes in as it is.
void BindPyroclastic(ProceduralBinding& b, MeshingBaseNode& node)
{
    const MeshingPyroclasticNode& pyro = AsPyroclastic(node);
    b.Set(kPyroclasticTransformSlot, pyro.m_worldMatrix);
    b.Set(kPyroclasticNoiseScaleSlot, pyro.m_noiseScale.GetCurrentValue());
    b.Set(kPyroclasticAmplitudeSlot, pyro.m_amplitude.GetCurrentValue());
    b.Set(kPyroclasticVolumeSlot, pyro.m_cellVolume.Get());
    b.Set(kPyroclasticColour0Slot, PyroclasticColour(pyro.m_colour0));
    b.Set(kPyroclasticColour1Slot, PyroclasticColour(pyro.m_colour1));
}

} // namespace

const ProceduralShapeCode kPyroclasticShapeCode{
    .store = StorePyroclastic, .matches = PyroclasticMatches, .bind = BindPyroclastic};

} // namespace Halvenmark::Fwd
