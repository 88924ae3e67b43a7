#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include "Core/Math/Vector.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingPyroclasticNode.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the pyroclastic
// displacement: octaves of the node's cell volume, each at 1.7 times the
// frequency of the one before and all of the same weight.

namespace {

// The slots the displacement binds: its colours take the places of the
// blend weight and the material colour of the shapes.
constexpr int32_t kPyroclasticTransformSlot = 0;
constexpr int32_t kPyroclasticNoiseScaleSlot = 1;
constexpr int32_t kPyroclasticAmplitudeSlot = 2;
constexpr int32_t kPyroclasticVolumeSlot = 3;
constexpr int32_t kPyroclasticColour0Slot = 10;
constexpr int32_t kPyroclasticColour1Slot = 11;

using ProceduralCode::Declare;
using ProceduralCode::Format;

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

void DeclarePyroclastic(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                        int32_t /*counter*/, std::string& out)
{
    std::string* names = entry.m_names;
    names[kPyroclasticTransformSlot] = prefix + "Transform";
    names[kPyroclasticNoiseScaleSlot] = prefix + "NoiseScale";
    names[kPyroclasticAmplitudeSlot] = prefix + "Amplitude";
    names[kPyroclasticVolumeSlot] = prefix + "Texture";
    names[kPyroclasticColour0Slot] = prefix + "Colour0";
    names[kPyroclasticColour1Slot] = prefix + "Colour1";
    Declare(out, "float4x4", names[kPyroclasticTransformSlot], prefix, "TRANSFORM");
    Declare(out, "float", names[kPyroclasticNoiseScaleSlot], prefix, "NOISESCALE");
    Declare(out, "float", names[kPyroclasticAmplitudeSlot], prefix, "AMPLITUDE");
    Declare(out, "Texture3D <float>", names[kPyroclasticVolumeSlot], prefix, "TEXTURE");
    Declare(out, "float4", names[kPyroclasticColour0Slot], prefix, "COLOUR0");
    Declare(out, "float4", names[kPyroclasticColour1Slot], prefix, "COLOUR1");
}

void EmitPyroclastic(const GeneratedProceduralShader& generator, const MeshingBaseNode& /*node*/,
                     const ProceduralParamEntry& entry, std::string& code)
{
    const std::string* names = entry.m_names;
    code += ProceduralCode::OpenNearSurface(entry, generator.m_surfaceBand);
    code += Format("\t\tfloat3 localPos = mul(float4(pos, 1.0f), %s);\n", names[kPyroclasticTransformSlot]);
    code += "\t\tfloat pyroValue = 0;\n";
    // A single octave needs no loop.
    const bool loop = entry.m_optionB > 1;
    if (loop)
        code += Format("\t\tfor(uint pi = 0; pi < %d; ++pi) { \n", entry.m_optionB);
    code += "\t\tpyroValue += " + names[kPyroclasticVolumeSlot] + ".SampleLevel(LinearFilterWrapSampler, localPos * " +
            names[kPyroclasticNoiseScaleSlot] + ", 0);\n";
    code += "\t\tlocalPos *= 1.7f;\n";
    if (loop)
        code += "\t}\n";
    code += Format("\t\tsdfValue += pyroValue * %s;\n", names[kPyroclasticAmplitudeSlot]);
    code += "\t\tclosestObjectColour.xyz *= lerp(" + names[kPyroclasticColour0Slot] + ", " +
            names[kPyroclasticColour1Slot] + ", saturate(-pyroValue * 0.7f + 0.3f));\n";
    code += "\t}\n";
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

const ProceduralShapeCode kPyroclasticShapeCode{.store = StorePyroclastic,
                                                .matches = PyroclasticMatches,
                                                .declare = DeclarePyroclastic,
                                                .bind = BindPyroclastic,
                                                .emitWithGenerator = EmitPyroclastic};

} // namespace Halvenmark::Fwd
