#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include <string>

#include "Core/Math/Vector.h"
#include "Fwd/Meshing/MeshingDisplacementOperatorNodes.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the kinds that change the
// running distance in place: fbm displacement and onion shells. Their entries
// hold the words written into the code as literals or branches; their
// numbers are bound.

namespace {

using ProceduralCode::Declare;
using ProceduralCode::Format;

constexpr int32_t kDisplacementTransformSlot = 0;
constexpr int32_t kDisplacementScaleSlot = 1;
constexpr int32_t kFbmAmplitudeSlot = 2;
constexpr int32_t kFbmLacunaritySlot = 8;
constexpr int32_t kFbmColour0Slot = 10;
constexpr int32_t kFbmColour1Slot = 11;
constexpr int32_t kFbmGainSlot = 14;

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

void DeclareFbm(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                int32_t /*counter*/, std::string& out)
{
    std::string* names = entry.m_names;
    names[kDisplacementTransformSlot] = prefix + "Transform";
    names[kDisplacementScaleSlot] = prefix + "NoiseScale";
    names[kFbmAmplitudeSlot] = prefix + "Amplitude";
    names[kFbmLacunaritySlot] = prefix + "Lacunarity";
    names[kFbmGainSlot] = prefix + "Gain";
    names[kFbmColour0Slot] = prefix + "Colour0";
    names[kFbmColour1Slot] = prefix + "Colour1";
    Declare(out, "float4x4", names[kDisplacementTransformSlot], prefix, "TRANSFORM");
    Declare(out, "float", names[kDisplacementScaleSlot], prefix, "NOISESCALE");
    Declare(out, "float", names[kFbmAmplitudeSlot], prefix, "AMPLITUDE");
    Declare(out, "float", names[kFbmLacunaritySlot], prefix, "LACUNARITY");
    Declare(out, "float", names[kFbmGainSlot], prefix, "GAIN");
    Declare(out, "float4", names[kFbmColour0Slot], prefix, "COLOUR0");
    Declare(out, "float4", names[kFbmColour1Slot], prefix, "COLOUR1");
}

void EmitFbm(const GeneratedProceduralShader& generator, const MeshingBaseNode& /*node*/,
             const ProceduralParamEntry& entry, std::string& code)
{
    const std::string* names = entry.m_names;
    code += ProceduralCode::OpenNearSurface(entry, generator.m_surfaceBand);
    code += Format("\t\tfloat3 localPos = mul(float4(pos, 1.0f), %s);\n", names[kDisplacementTransformSlot]);
    code += "\t\tfloat fbmValue = FbmTexture(localPos * " + names[kDisplacementScaleSlot] + ", " +
            std::to_string(entry.m_optionB) + ", " + names[kFbmLacunaritySlot] + ", " + names[kFbmGainSlot] +
            ");\n";
    // The mode lines end without a line feed, so the amplitude line follows
    // on the same line of the text.
    if (entry.m_optionC == MeshingFbmNode::kSubtract)
        code += "\t\tfbmValue = abs(fbmValue);";
    else if (entry.m_optionC == MeshingFbmNode::kAdd)
        code += "\t\tfbmValue = -abs(fbmValue);";
    code += Format("\t\tsdfValue += fbmValue * %s;\n", names[kFbmAmplitudeSlot]);
    code += "\t\tclosestObjectColour.xyz *= lerp(" + names[kFbmColour0Slot] + ", " + names[kFbmColour1Slot] +
            ", saturate(-fbmValue * 0.7f + 0.3f));\n";
    code += "\t}\n";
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

void DeclareOnion(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                  int32_t /*counter*/, std::string& out)
{
    std::string* names = entry.m_names;
    names[kDisplacementTransformSlot] = prefix + "Transform";
    names[kDisplacementScaleSlot] = prefix + "NoiseScale";
    Declare(out, "float4x4", names[kDisplacementTransformSlot], prefix, "TRANSFORM");
    Declare(out, "float", names[kDisplacementScaleSlot], prefix, "NOISESCALE");
}

// Folds the running distance into nested shells 0.5/S thick, 1/S apart;
// "Inner Only" keeps whatever lay outside the shape outside.
void EmitOnion(const MeshingBaseNode& /*node*/, const ProceduralParamEntry& entry, std::string& code)
{
    const std::string* names = entry.m_names;
    const std::string& scale = names[kDisplacementScaleSlot];
    code += "\t{\n";
    code += Format("\t\tfloat3 localPos = mul(float4(pos, 1.0f), %s);\n", names[kDisplacementTransformSlot]);
    const std::string shells = "(min(frac(sdfValue * " + scale + " + 0.25f), 1.0f - frac(sdfValue * " + scale +
                               " + 0.25f)) - 0.25f) / " + scale;
    if (entry.m_optionB != MeshingOnionNode::kInnerAndOuter)
        code += "\t\tsdfValue = max(sdfValue, " + shells + ");\n";
    else
        code += "\t\tsdfValue = " + shells + ";\n";
    code += "\t}\n";
}

void BindOnion(ProceduralBinding& b, MeshingBaseNode& node)
{
    b.Set(0, node.m_worldMatrix);
    // The code divides by the scale.
    b.Set(1, AsOnionShells(node).BoundScale());
}

} // namespace

const ProceduralShapeCode kFbmShapeCode{.store = StoreFbm,
                                        .matches = FbmMatches,
                                        .declare = DeclareFbm,
                                        .bind = BindFbm,
                                        .emitWithGenerator = EmitFbm};
const ProceduralShapeCode kOnionShapeCode{
    .store = StoreOnion, .matches = OnionMatches, .declare = DeclareOnion, .emit = EmitOnion, .bind = BindOnion};

} // namespace Halvenmark::Fwd
