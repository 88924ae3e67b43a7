#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include "Core/Math/Vector.h"
#include "D3D11/Texture.h"
#include "Fwd/Meshing/MeshingHeightMapNode.h"
#include "Fwd/Meshing/MeshingTextureMapNode.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the height image and the texture map.

namespace {

using ProceduralCode::Declare;
using ProceduralCode::Format;

const MeshingHeightMapNode& AsHeightMap(const MeshingBaseNode& node)
{
    return static_cast<const MeshingHeightMapNode&>(node);
}

// The wrap modes decide the clamp lines of the text, so they travel in the
// entry where the layout test can see an edit of them.
void StoreHeightMap(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    const MeshingHeightMapNode& heightMap = AsHeightMap(node);
    entry.m_optionA = heightMap.m_wrapModeU;
    entry.m_optionB = heightMap.m_wrapModeV;
}

bool HeightMapMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    const MeshingHeightMapNode& heightMap = AsHeightMap(node);
    // The custom combine code is part of the text as well.
    return entry.m_optionA == heightMap.m_wrapModeU && entry.m_optionB == heightMap.m_wrapModeV &&
           entry.m_alwaysEnabled == heightMap.m_alwaysEnabled &&
           entry.m_names[ProceduralParamEntry::kCustomCodeSlot] == heightMap.m_customCsgCode;
}

int32_t HeightMapCsgMode(const MeshingBaseNode& node)
{
    return AsHeightMap(node).m_heightmapCsgMode;
}

void DeclareHeightMap(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                      int32_t counter, std::string& out)
{
    std::string* names = entry.m_names;
    names[0] = prefix + "Transform";
    names[1] = prefix + "TransformScale";
    names[3] = prefix + "Texture";
    names[4] = prefix + "ColourTexture";
    names[7] = prefix + "Thickness";
    names[8] = prefix + "ShellThickness";
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    names[ProceduralParamEntry::kColourSlot] = Format("HeightmapColour%d", counter);
    names[14] = prefix + "Power";
    names[ProceduralParamEntry::kEnabledSlot] = Format("HeightmapEnabled%d", counter);
    Declare(out, "Texture2D <float4>", names[3], prefix, "TEXTURE");
    Declare(out, "Texture2D <float4>", names[4], prefix, "COLOURTEXTURE");
    Declare(out, "float4x4", names[0], prefix, "TRANSFORM");
    Declare(out, "float4", names[1], prefix, "TRANSFORMSCALE");
    Declare(out, "float", names[10], prefix, "BLENDWEIGHT");
    Declare(out, "float", names[7], prefix, "THICKNESS");
    Declare(out, "float", names[8], prefix, "SHELLTHICKNESS");
    Declare(out, "float", names[14], prefix, "POWER");
    Declare(out, "float4", names[11], prefix, "COLOUR");
    Declare(out, "uint", names[15], prefix, "ENABLED");
}

void EmitHeightMap(const MeshingBaseNode& /*node*/, const ProceduralParamEntry& entry, std::string& code)
{
    const std::string* names = entry.m_names;
    // The enabled parameter is declared but never tested.
    code += "\t{\n";
    code += Format("\t\tfloat3 localPos = mul(float4(pos, 1.0f), %s);\n", names[0]);
    code += "\t\tfloat2 huv = float2(localPos.x,-localPos.y)* 0.5 + 0.5;\n";
    if (entry.m_optionA == MeshingHeightMapNode::kClamp)
        code += "\t\thuv.x = saturate(huv.x);\n";
    if (entry.m_optionB == MeshingHeightMapNode::kClamp)
        code += "\t\thuv.y = saturate(huv.y);\n";
    code += Format("\t\tfloat4 heightmapVal = SampleBicubic2D(%s, huv);\n", names[3]);
    code += Format("\t\tfloat4 heightmapColVal = SampleBicubic2D(%s, huv);\n", names[4]);
    code += "\t\theightmapColVal.w = 1.0f;\n";
    // The colour's alpha fades the image colour to white.
    code += Format("\t\theightmapColVal.xyz = lerp(heightmapColVal.xyz, 1.0f, %s.w);\n", names[11]);
    code += Format("\t\tfloat height = pow(dot(heightmapVal.xyz,0.3333f) * heightmapVal.w,%s) * ", names[14]) +
            Format("%s;\n", names[7]);
    code += "\t\tfloat dh = abs(localPos.z) - height;\n";
    code += Format("\t\tfloat dist = dh + %s;\n", names[8]);
    code += GeneratedProceduralShader::EmitCombine(entry, "heightmapColVal", true);
    code += "\t}\n";
}

void BindHeightMap(ProceduralBinding& b, MeshingBaseNode& node)
{
    auto& heightMap = static_cast<MeshingHeightMapNode&>(node);
    // Without any texture the entry binds nothing: the shader keeps what
    // it had.
    D3D11::Texture* texture = heightMap.GetHeightTexture(b.Context());
    if (!texture)
        return;
    b.SetWorldPlacement(node, ProceduralBinding::Scale::kUniform);
    b.Set(3, texture);
    b.Set(4, heightMap.m_colourTexture.Get());
    b.Set(ProceduralParamEntry::kBlendWeightSlot, heightMap.m_heightmapCsgBlendWeight.GetCurrentValue());
    b.SetColour(node);
    b.Set(7, heightMap.m_heightScale.GetCurrentValue());
    b.Set(14, heightMap.m_power.GetCurrentValue());
    b.Set(8, heightMap.m_distanceOffset.GetCurrentValue());
}

// The texture map has no option words and does not combine: only its
// generation without the enabled test is structural.
bool TextureMapMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    return entry.m_alwaysEnabled == node.m_alwaysEnabled;
}

void DeclareTextureMap(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                       int32_t counter, std::string& out)
{
    std::string* names = entry.m_names;
    names[0] = prefix + "Transform";
    names[2] = prefix + "UvTransform";
    names[4] = prefix + "ColourTexture";
    names[7] = prefix + "Falloff";
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "BlendWeight";
    names[ProceduralParamEntry::kColourSlot] = prefix + "Colour";
    names[14] = prefix + "Power";
    names[ProceduralParamEntry::kEnabledSlot] = Format("TextureNodeEnabled%d", counter);
    Declare(out, "Texture2D <float4>", names[4], prefix, "COLOURTEXTURE");
    Declare(out, "float4x4", names[0], prefix, "TRANSFORM");
    Declare(out, "float4x4", names[2], prefix, "UVTRANSFORM");
    Declare(out, "float", names[10], prefix, "BLENDWEIGHT");
    Declare(out, "float", names[7], prefix, "FALLOFF");
    Declare(out, "float", names[14], prefix, "POWER");
    Declare(out, "float4", names[11], prefix, "COLOUR");
    Declare(out, "uint", names[15], prefix, "ENABLED");
}

// The running distance stands in for the point's height, so the image is
// laid over the surface as over a height field and added on top of the
// colour chosen so far, weighted by how deep the point lies in the falloff
// box. The enabled parameter is declared but never tested.
void EmitTextureMap(const MeshingBaseNode& /*node*/, const ProceduralParamEntry& entry, std::string& code)
{
    const std::string* names = entry.m_names;
    code += "\t{\n";
    code += Format("\t\tfloat3 localPos = mul(float4(pos.x,sdfValue,pos.z, 1.0f), %s);\n", names[0]);
    code += Format("\t\tfloat3 texturePos = mul(float4(pos.x,sdfValue,pos.z, 1.0f), %s);\n", names[2]);
    code += Format("\t\tfloat4 textureValue = %s.SampleLevel(TextureMapLinearWrapSampler,"
                   "float2(texturePos.x,texturePos.z)*0.5f+0.5f,0);\n",
                   names[4]);
    code += "\t\tfloat3 dvec = max(localPos - " + names[7] + ", -" + names[7] + " - localPos);\n";
    code += "\t\tfloat tdist = max(max(dvec.x,dvec.y),dvec.z);\n";
    code += Format("\t\tfloat weight = saturate(-tdist * %s);\n", names[10]);
    code += Format("\t\ttextureValue *= %s;\n", names[11]);
    code += Format("\t\tclosestObjectColour += float4(textureValue.xyz,1.0f) * saturate(pow(weight, %s));\n",
                   names[14]);
    code += "\t}\n";
}

void BindTextureMap(ProceduralBinding& b, MeshingBaseNode& node)
{
    auto& textureMap = static_cast<MeshingTextureMapNode&>(node);
    // Without a colour texture the map adds nothing, so nothing is bound.
    if (!textureMap.m_colourTexture)
        return;
    b.Set(0, ProceduralCode::Inverse(node.m_worldMatrix));
    b.Set(2, ProceduralCode::Inverse(textureMap.GetUvTransform()));
    b.Set(4, textureMap.m_colourTexture.Get());
    b.SetColour(node);
    b.Set(ProceduralParamEntry::kBlendWeightSlot, textureMap.m_blendWeight.GetCurrentValue());
    b.Set(7, textureMap.m_falloffRadius.GetCurrentValue());
    b.Set(14, textureMap.m_falloffPower.GetCurrentValue());
}

} // namespace

const ProceduralShapeCode kHeightMapShapeCode{.store = StoreHeightMap,
                                              .matches = HeightMapMatches,
                                              .declare = DeclareHeightMap,
                                              .emit = EmitHeightMap,
                                              .bind = BindHeightMap,
                                              .csgMode = HeightMapCsgMode};
const ProceduralShapeCode kTextureMapShapeCode{
    .matches = TextureMapMatches, .declare = DeclareTextureMap, .emit = EmitTextureMap, .bind = BindTextureMap};

} // namespace Halvenmark::Fwd
