/*
 * Exposes the fractal noise settings in the document and passes them to an engine generator,
 * either the one handed in or the wrapper's own. Six floats travel as envelopes bound by property
 * name, while the octave count is a plain integer copy. The names registered in the constructor
 * are the keys that UpdateEngineNode binds by.
 */
#include "FwdFX/TextureGenerators/FwdFractalNoiseGeneratorNode.h"

#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FwdFX {

FwdFractalNoiseGeneratorNode::FwdFractalNoiseGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    AddFloatProperty(kAttributesGroup, "Amount", "1", &m_amount);
    AddFloatProperty(kAttributesGroup, "Noise Threshold", "0", &m_threshold);
    AddFloatProperty(kAttributesGroup, "Noise Scale", "1", &m_scale);
    AddFloatProperty(kAttributesGroup, "Lacunarity", "2", &m_lacunarity);
    AddFloatProperty(kAttributesGroup, "Gain", "0.5", &m_gain);
    AddFloatProperty(kAttributesGroup, "Animation Speed", "0.1", &m_animationSpeed);
    // The member starts from the engine's kDefaultOctaves while this text is a literal, so the two
    // defaults are kept in step by hand.
    AddIntProperty(kAttributesGroup, "Num Octaves", "4", &m_numOctaves);
    SetName(kTypeName);
}

FwdFractalNoiseGeneratorNode::~FwdFractalNoiseGeneratorNode() = default;

void FwdFractalNoiseGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseGeneratorNode::UpdateEngineNode(engineNode);
    Fwd::FractalNoiseGeneratorNode& target =
        FwdBaseModifier::ChooseEngineNode(engineNode, Fwd::BaseGeneratorNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributesGroup, "Amount", 0, &target.m_amount);
    BindPropertyEnvelope(kAttributesGroup, "Noise Threshold", 0, &target.m_threshold);
    BindPropertyEnvelope(kAttributesGroup, "Noise Scale", 0, &target.m_noiseScale);
    BindPropertyEnvelope(kAttributesGroup, "Lacunarity", 0, &target.m_lacunarity);
    BindPropertyEnvelope(kAttributesGroup, "Gain", 0, &target.m_gain);
    BindPropertyEnvelope(kAttributesGroup, "Animation Speed", 0, &target.m_animationSpeed);
    // Being a copy, a new octave count reaches the target on the next call of this method.
    target.m_numOctaves = m_numOctaves;
}

} // namespace Halvenmark::FwdFX
