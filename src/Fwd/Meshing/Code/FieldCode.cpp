#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include "Core/Math/Vector.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingFieldNode.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the level-set field.

namespace {

bool FieldMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    // The custom combine code is part of the text: an edit of it must
    // regenerate like the mode itself.
    return entry.m_alwaysEnabled == node.m_alwaysEnabled &&
           entry.m_names[ProceduralParamEntry::kCustomCodeSlot] == node.m_customCsgCode;
}

void DeclareField(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                  int32_t counter, std::string& out)
{
    using ProceduralCode::Declare;
    using ProceduralCode::Format;
    std::string* names = entry.m_names;
    names[0] = prefix + "Transform";
    names[1] = prefix + "TransformScale";
    names[2] = prefix + "IterTransform";
    names[3] = prefix + "FieldTexture";
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    // The field shares the colour and enabled names of the noise family,
    // whose counter it takes.
    names[ProceduralParamEntry::kColourSlot] = Format("FractalColour%d", counter);
    names[ProceduralParamEntry::kEnabledSlot] = Format("FieldEnabled%d", counter);
    Declare(out, "float4x4", names[0], prefix, "TRANSFORM");
    Declare(out, "float4", names[1], prefix, "TRANSFORMSCALE");
    Declare(out, "float4x4", names[2], prefix, "ITERTRANSFORM");
    Declare(out, "float4", names[11], prefix, "COLOUR");
    Declare(out, "Texture3D <float4>", names[3], prefix, "FIELDTEXTURE");
    Declare(out, "float", names[10], prefix, "BLENDWEIGHT");
    Declare(out, "uint", names[15], prefix, "ENABLED");
}

void EmitField(const MeshingBaseNode& /*node*/, const ProceduralParamEntry& entry, std::string& code)
{
    using ProceduralCode::Format;
    const std::string* names = entry.m_names;
    code += ProceduralCode::OpenBlock(entry);
    // The field spans -1..1 of the node's space; its volume 0..1.
    code += Format("\t\tfloat3 localPos = mul(float4(pos, 1.0f), %s) * 0.5f + 0.5f;\n", names[0]);
    // The first channel is the distance.
    code += Format("\t\tfloat dist = %s.SampleLevel(LinearFilterSampler, localPos, 0);\n", names[3]);
    // The field always offers its colour to the closest surface.
    code += GeneratedProceduralShader::EmitCombine(entry, nullptr, true);
    code += "\t}\n";
}

void BindField(ProceduralBinding& b, MeshingBaseNode& node)
{
    D3D11::VolumeTexture* volume = static_cast<const MeshingFieldNode&>(node).GetFieldSourceVolume();
    b.SetWorldPlacement(node, ProceduralBinding::Scale::kPerAxis);
    // Bound also when null, so a field unlinked since the last frame is no
    // longer read.
    b.Set(3, volume);
    b.SetBlendWeight(node);
    b.SetColour(node);
    b.Set(ProceduralParamEntry::kEnabledSlot, int32_t(volume && b.InRange(node) ? 1 : 0));
}

} // namespace

const ProceduralShapeCode kFieldShapeCode{
    .matches = FieldMatches, .declare = DeclareField, .emit = EmitField, .bind = BindField};

} // namespace Halvenmark::Fwd
