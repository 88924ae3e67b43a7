/*
 * Writes and feeds the shader text that reads a particle system's distances out of a volume
 * texture. Declaring stores each parameter name in a numbered slot of the entry and appends its
 * declaration; emitting builds the block from those stored names; binding sets values through the
 * same slot numbers. The entry links the three steps, so names must be in place before the block
 * is written. The store and match functions work as a pair: one records the choices the entry was
 * made with, the other compares them with the node later.
 */
#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingParticleNode2.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the particle blob volume:
// the node's distance volume sampled in its grid.

namespace {

using ProceduralCode::Declare;

// These indices must stay clear of the shared slots for blend weight, colour, enabled flag and
// custom code, which live in the same name array. Declaring and binding must use the same index,
// or a value would reach another parameter.
constexpr int32_t kBlobVolumeTransformSlot = 0;
constexpr int32_t kBlobVolumeTextureSlot = 3;
constexpr int32_t kBlobVolumeColourBufferSlot = 4;
constexpr int32_t kBlobVolumeCutoffSlot = 7;
constexpr int32_t kBlobVolumeGridSizeSlot = 13;
constexpr int32_t kBlobVolumeSizeSlot = 14;
constexpr int32_t kBlobVolumeIndexBufferSlot = 16;

// The cast is not checked at run time, so the caller must already know from the entry's kind that
// the node is of this type.
const MeshingParticleNode2& AsParticleVolumeNode(const MeshingBaseNode& node)
{
    return static_cast<const MeshingParticleNode2&>(node);
}

// Only a node whose system has its particle state takes part.
bool ParticleVolumePresent(const MeshingBaseNode& node)
{
    return AsParticleVolumeNode(node).GetParticleSystem() != nullptr;
}

// Keeps the field mode in the entry so that ParticleVolumeMatches can later tell whether the
// node's mode has changed since.
void StoreParticleVolume(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    entry.m_optionC = AsParticleVolumeNode(node).m_fieldMode;
}

// The custom code slot holds the node's combine text, not a parameter name. The always-enabled
// flag counts because OpenBlock writes a different opening for it. Values that are merely bound,
// such as blend weight and colour, are left out: changing them needs no new text.
bool ParticleVolumeMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    return entry.m_names[ProceduralParamEntry::kCustomCodeSlot] == node.m_customCsgCode &&
           entry.m_alwaysEnabled == node.m_alwaysEnabled &&
           entry.m_optionC == AsParticleVolumeNode(node).m_fieldMode;
}

void DeclareParticleVolume(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                           int32_t counter, std::string& out)
{
    std::string* names = entry.m_names;
    names[kBlobVolumeTransformSlot] = prefix + "Transform";
    names[kBlobVolumeTextureSlot] = prefix + "Buffer";
    names[kBlobVolumeColourBufferSlot] = prefix + "ColourBuffer";
    names[kBlobVolumeCutoffSlot] = prefix + "PotentialCutoff";
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    // Colour and enabled flag are named by the family counter and the rest by the prefix; the
    // semantics below all use the prefix.
    names[ProceduralParamEntry::kColourSlot] = ProceduralCode::Format("ParticleColour%d", counter);
    names[kBlobVolumeGridSizeSlot] = prefix + "GridSize";
    names[kBlobVolumeSizeSlot] = prefix + "ParticleSize";
    names[ProceduralParamEntry::kEnabledSlot] = ProceduralCode::Format("ParticleEnabled%d", counter);
    names[kBlobVolumeIndexBufferSlot] = prefix + "IndexBuffer";
    // The colour and index buffers are named but never declared.
    Declare(out, "float", names[ProceduralParamEntry::kBlendWeightSlot], prefix, "BLENDWEIGHT");
    Declare(out, "Texture3D <float>", names[kBlobVolumeTextureSlot], prefix, "DISTANCETEXTURE");
    Declare(out, "float4x4", names[kBlobVolumeTransformSlot], prefix, "TRANSFORM");
    Declare(out, "float4", names[ProceduralParamEntry::kColourSlot], prefix, "COLOUR");
    Declare(out, "int3", names[kBlobVolumeGridSizeSlot], prefix, "BUFFERSIZE");
    Declare(out, "float", names[kBlobVolumeCutoffSlot], prefix, "POTENTIALCUTOFF");
    Declare(out, "float", names[kBlobVolumeSizeSlot], prefix, "PARTICLESIZE");
    Declare(out, "uint", names[ProceduralParamEntry::kEnabledSlot], prefix, "ENABLED");
}

void EmitParticleVolume(const MeshingBaseNode& /*node*/, const ProceduralParamEntry& entry, std::string& code)
{
    code += ProceduralCode::OpenBlock(entry);
    // The bound matrix is the inverse of the texture-to-world transform, so gridWorldPos is a
    // texture coordinate, 0 to 1 inside the volume.
    code += ProceduralCode::Format("\t\tfloat3 gridWorldPos = mul(float4(pos,1.0f), %s).xyz;\n", entry.m_names[kBlobVolumeTransformSlot]);
    // Outside the volume the border gives a far distance.
    code += ProceduralCode::Format("\t\tfloat dist = %s.SampleLevel(BorderLinearFilterSampler, gridWorldPos, 0);\n",
                   entry.m_names[kBlobVolumeTextureSlot]);
    // The combine text is given this variable by name, so it has to be declared earlier in the
    // same block.
    code += "\t\tfloat4 particleCol = 1.0f;\n";
    code += GeneratedProceduralShader::EmitCombine(entry, "particleCol", true);
    code += "\t}\n";
}

void BindParticleVolume(ProceduralBinding& b, MeshingBaseNode& node)
{
    auto& particles = static_cast<MeshingParticleNode2&>(node);
    bool enabled = b.InRange(node);
    ParticleGPUNode* system = particles.GetParticleSystem();
    if (system)
    {
        // Both time windows must hold the frame time: a node in range with a system out of range
        // gives 0.
        if (enabled)
            enabled = b.InRange(*system);
        b.Set(kBlobVolumeTransformSlot, ProceduralCode::Inverse(particles.GetTextureToWorldTransform()));
        b.Set(kBlobVolumeTextureSlot, particles.m_distanceVolume.Get());
        b.SetBlendWeight(node);
        b.SetColour(node);
        b.Set(kBlobVolumeGridSizeSlot, int32_t(particles.m_gridWidth), int32_t(particles.m_gridHeight),
              int32_t(particles.m_gridDepth));
    }
    // Written with or without a system, so the flag does not keep a value from an earlier
    // evaluation.
    b.Set(ProceduralParamEntry::kEnabledSlot, int32_t(enabled ? 1 : 0));
}

} // namespace

// With csgMode left null the node's own mode applies. The plain emit is enough because this text
// reads none of the generator's settings.
const ProceduralShapeCode kParticleShapeCode{.store = StoreParticleVolume,
                                             .matches = ParticleVolumeMatches,
                                             .declare = DeclareParticleVolume,
                                             .emit = EmitParticleVolume,
                                             .bind = BindParticleVolume,
                                             .present = ParticleVolumePresent};

} // namespace Halvenmark::Fwd
