#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include "Core/Math/Vector.h"
#include "Fwd/Meshing/MeshingDisplacementOperatorNodes.h"

namespace Halvenmark::Fwd {

// The layout test and binding of the kinds that change the running distance
// in place: fbm displacement and onion shells. Their entries hold the words
// written into the code as literals or branches; their numbers are bound.

namespace {

const MeshingFbmNode& AsFbmDisplacement(const MeshingBaseNode& node)
{
    return static_cast<const MeshingFbmNode&>(node);
}

const MeshingOnionNode& AsOnionShells(const MeshingBaseNode& node)
{
    return static_cast<const MeshingOnionNode&>(node);
}

Core::Vector4 DisplacementColour(const float (&colour)[4])
{
    return Core::Vector4(colour[0], colour[1], colour[2], colour[3]);
}

// --- Fbm displacement

void StoreFbm(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    const MeshingFbmNode& fbm = AsFbmDisplacement(node);
    entry.m_optionB = fbm.m_octaves;
    entry.m_optionC = fbm.m_applyMode;
}

// The octave count is a literal of the text and the apply mode picks its
// lines; the flag decides the near-surface test.
bool FbmMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    const MeshingFbmNode& fbm = AsFbmDisplacement(node);
    return entry.m_optionB == fbm.m_octaves && entry.m_optionC == fbm.m_applyMode &&
           entry.m_alwaysEnabled == node.m_alwaysEnabled;
}

void BindFbm(ProceduralBinding& b, MeshingBaseNode& node)
{
    const MeshingFbmNode& fbm = AsFbmDisplacement(node);
    // The noise is laid out in the node's world placement itself, not in
    // its inverse as the shapes are.
    b.Set(0, node.m_worldMatrix);
    b.Set(1, fbm.m_noiseScale.GetCurrentValue());
    b.Set(2, fbm.m_amplitude.GetCurrentValue());
    b.Set(8, fbm.m_lacunarity.GetCurrentValue());
    b.Set(14, fbm.m_gain.GetCurrentValue());
    b.Set(10, DisplacementColour(fbm.m_colour0));
    b.Set(11, DisplacementColour(fbm.m_colour1));
}

// --- Onion shells

void StoreOnion(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    entry.m_optionB = AsOnionShells(node).m_mode;
}

bool OnionMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    return entry.m_optionB == AsOnionShells(node).m_mode && entry.m_alwaysEnabled == node.m_alwaysEnabled;
}

void BindOnion(ProceduralBinding& b, MeshingBaseNode& node)
{
    b.Set(0, node.m_worldMatrix);
    // The code divides by the scale.
    b.Set(1, AsOnionShells(node).BoundScale());
}

} // namespace

const ProceduralShapeCode kFbmShapeCode{.store = StoreFbm, .matches = FbmMatches, .bind = BindFbm};
const ProceduralShapeCode kOnionShapeCode{.store = StoreOnion, .matches = OnionMatches, .bind = BindOnion};

} // namespace Halvenmark::Fwd
