/*
 * Turns shapes whose distance is sampled from a 3D texture into shader code, and feeds that code
 * its values. For each of three kinds, Store saves the options that get written into the code,
 * Matches checks whether a node still fits them, Declare names the slots and writes the
 * declarations, Emit writes the block that computes the distance, and Bind sets the values by
 * slot. The entry is the state they share: Emit reads the options and names saved in it, so Store
 * and Declare must have run first, and BindObject tests the names too. Shared helpers write the
 * common opening, the distance steps and the binding of the simulated volumes.
 */
#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include "Core/Math/Matrix.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingMeltNode.h"
#include "Fwd/Meshing/MeshingObjectNode.h"
#include "Fwd/Meshing/MeshingReactionDiffusionNode.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the sampled distance
// volumes: objects, reaction-diffusion and melt.

namespace {

using ProceduralCode::Declare;
using ProceduralCode::Format;

// The slots the sampled volumes name beyond the shared ones.
constexpr int32_t kSampledTransformSlot = 0;
constexpr int32_t kSampledScaleSlot = 1;
// Slot 0 takes a world position into the volume's 0 to 1 space, so its inverse leads from the
// volume back to the world.
constexpr int32_t kSampledInverseSlot = 2;
constexpr int32_t kSampledVolumeSlot = 3;
// Object volumes keep their float4 colours here, while the simulated volumes name a float texture
// in the same slot.
constexpr int32_t kSampledColourVolumeSlot = 4;
// Named by DeclareObject alone, and only when the node generates UVs.
constexpr int32_t kSampledUvVolumeSlot = 5;
constexpr int32_t kSampledThicknessSlot = 7;
constexpr int32_t kSampledShellSlot = 8;

// The eight declarations every sampled volume opens with, its slots named.
void DeclareSampledVolumeHead(ProceduralParamEntry& entry, const std::string& prefix, int32_t counter,
                              std::string& out)
{
    // The names must be in the entry before the Declare calls below, which take them from there;
    // the emitted code later refers to the parameters by the same strings.
    std::string* names = entry.m_names;
    names[kSampledTransformSlot] = prefix + "Transform";
    names[kSampledInverseSlot] = prefix + "InvTransform";
    names[kSampledScaleSlot] = prefix + "TransformScale";
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    names[kSampledThicknessSlot] = prefix + "Thickness";
    names[kSampledShellSlot] = prefix + "ShellThickness";
    // Colour and enabled flag are named by the counter and not by the prefix: with a counter of 3
    // they become SDFColour3 and SDFEnabled3.
    names[ProceduralParamEntry::kColourSlot] = Format("SDFColour%d", counter);
    names[ProceduralParamEntry::kEnabledSlot] = Format("SDFEnabled%d", counter);
    // Each type has to fit what the Bind functions set in that slot: the scale is a float4 because
    // they fill it with four equal floats.
    Declare(out, "float4x4", names[kSampledTransformSlot], prefix, "TRANSFORM");
    Declare(out, "float4x4", names[kSampledInverseSlot], prefix, "INVTRANSFORM");
    Declare(out, "float4", names[kSampledScaleSlot], prefix, "TRANSFORMSCALE");
    Declare(out, "float", names[ProceduralParamEntry::kBlendWeightSlot], prefix, "BLENDWEIGHT");
    Declare(out, "float", names[kSampledThicknessSlot], prefix, "THICKNESS");
    Declare(out, "float", names[kSampledShellSlot], prefix, "SHELLTHICKNESS");
    Declare(out, "float4", names[ProceduralParamEntry::kColourSlot], prefix, "COLOUR");
    Declare(out, "uint", names[ProceduralParamEntry::kEnabledSlot], prefix, "ENABLED");
}

// The volume's texture and the second texture of the simulated volumes,
// which shares its semantic and is never read.
void DeclareSimulatedTextures(ProceduralParamEntry& entry, const std::string& prefix, const char* volumeType,
                              std::string& out)
{
    entry.m_names[kSampledVolumeSlot] = prefix + "Texture";
    entry.m_names[kSampledColourVolumeSlot] = prefix + "ColourTexture";
    // The caller picks the type to suit its own sampling: reaction-diffusion reads the .g channel
    // and so needs float2, melt reads a single float.
    Declare(out, volumeType, entry.m_names[kSampledVolumeSlot], prefix, "TEXTURE");
    Declare(out, "Texture3D <float>", entry.m_names[kSampledColourVolumeSlot], prefix, "TEXTURE");
}

// The opening lines: the position in the volume's texture space and its
// nearest point inside the volume.
void AppendSampledVolumeOpening(const ProceduralParamEntry& entry, std::string& code)
{
    code += ProceduralCode::OpenBlock(entry);
    code += Format("\t\tfloat3 localPos = mul(float4(pos, 1.0f), %s);\n", entry.m_names[kSampledTransformSlot]);
    // Clamping keeps the sample inside the volume even for positions outside it: a localPos of
    // (1.5, 0.5, 0.5) samples at (1, 0.5, 0.5), and the 0.5 cut off is added to the distance
    // later.
    code += "\t\tfloat3 boxPos = saturate(localPos);\n";
}

// From the sampled value to the distance: the shell, the growth outside the
// volume's box, the offset and the scale into world units.
void AppendSampledVolumeDistance(const ProceduralParamEntry& entry, int32_t fillMode, std::string& code)
{
    // The fill mode is decided while the code is written, so the shader holds no branch for it.
    // That is why the Matches functions compare it: another mode needs other code.
    const bool shell = fillMode == MeshingObjectNode::kShell;
    if (shell)
        code += "\t\tdist = abs(dist);\n";
    // For a shell the value is already positive here, so the growth outside the box adds to it and
    // cannot cancel a negative sample.
    code += "\t\tdist += length(boxPos-localPos);\n";
    // The offset goes in before the scale and is scaled along with the sample: a sample of 0.1
    // inside the box, a bound offset of 0.2 and a scale of 3 give 0.9.
    code += Format("\t\tdist += %s;\n", entry.m_names[kSampledThicknessSlot]);
    code += Format("\t\tdist *= %s.w;\n", entry.m_names[kSampledScaleSlot]);
    // A negative offset can push the value below zero again, hence the second abs. The shell
    // thickness comes off after the scale and is not scaled itself: a sample of -0.4, a bound
    // offset of 0.1, a scale of 2 and a thickness of 0.3 give 0.4, 0.5, 1.0 and then 0.7.
    if (shell)
        code += Format("\t\tdist = abs(dist) - %s;\n", entry.m_names[kSampledShellSlot]);
}

// The binding row of the kinds that sample a volume of their own: enabled
// when in range with a volume.
template <typename GridTransform>
void BindSampledVolume(ProceduralBinding& b, MeshingBaseNode& node, D3D11::VolumeTexture* volume,
                       const GridTransform& gridTransform, float distanceOffset, float shellThickness)
{
    const bool enabled = volume && b.InRange(node);
    if (enabled)
    {
        // The callable fills both values through references, which lets each node kind supply its
        // own grid transform.
        Core::Matrix worldToGrid;
        float g = 1.0f;
        gridTransform(worldToGrid, g);
        // The bare numbers here and below are the kSampled slots, from 0 for the transform to 8
        // for the shell thickness. Renumbering those constants means changing these calls too.
        b.Set(0, worldToGrid);
        b.Set(2, ProceduralCode::Inverse(worldToGrid));
        // The emitted code reads only the w component.
        b.Set(1, Core::Vector4(g, g, g, g));
        b.Set(3, volume);
        // The cast gives the null pointer the texture type, so that the texture form of Set is
        // chosen. The generated code declares this slot but does not sample it.
        b.Set(4, static_cast<D3D11::VolumeTexture*>(nullptr));
        b.SetBlendWeight(node);
        // The distance offset travels in tenths.
        b.Set(7, distanceOffset * 0.1f);
        b.SetColour(node);
        b.Set(8, shellThickness);
    }
    // Set on both paths, since a node without a volume or out of range sets nothing else.
    b.Set(ProceduralParamEntry::kEnabledSlot, int32_t(enabled ? 1 : 0));
}

// Compares the two settings that all three kinds have in common. The Store functions here write
// neither of them; they save just the options of their own kind.
bool SharedOptionsMatch(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    // This slot of the name array holds the text of the custom code itself, so any edit to that
    // text makes the match fail.
    return entry.m_names[ProceduralParamEntry::kCustomCodeSlot] == node.m_customCsgCode &&
           entry.m_alwaysEnabled == node.m_alwaysEnabled;
}

// The cast is unchecked, so only nodes of the object kind may be passed in.
const MeshingObjectNode& AsObjectVolumeNode(const MeshingBaseNode& node)
{
    return static_cast<const MeshingObjectNode&>(node);
}

// The optional volumes the node generates, one bit each: they decide which
// textures the code declares.
constexpr int32_t kObjectColourBit = 1;
constexpr int32_t kObjectUvBit = 2;

// Reduces each flag to a single bit, so that different non-zero values count as the same: colours
// alone give 1, UVs alone 2, both 3. Storing and matching both go through here and therefore
// compare like with like.
int32_t ObjectVolumeBits(const MeshingObjectNode& object)
{
    return (object.m_generateColours != 0 ? kObjectColourBit : 0) | (object.m_generateUvs != 0 ? kObjectUvBit : 0);
}

void StoreObject(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    entry.m_optionA = AsObjectVolumeNode(node).m_fillMode;
    entry.m_optionB = ObjectVolumeBits(AsObjectVolumeNode(node));
}

bool ObjectMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    const MeshingObjectNode& object = AsObjectVolumeNode(node);
    return SharedOptionsMatch(node, entry) && entry.m_optionA == object.m_fillMode &&
           entry.m_optionB == ObjectVolumeBits(object);
}

// Slots 4 and 5 get a name only for the volumes the node generates. EmitObject and BindObject take
// an empty name to mean no such texture, so the entry has to arrive with both slots empty.
void DeclareObject(const MeshingBaseNode& node, ProceduralParamEntry& entry, const std::string& prefix,
                   int32_t counter, std::string& out)
{
    const MeshingObjectNode& object = AsObjectVolumeNode(node);
    DeclareSampledVolumeHead(entry, prefix, counter, out);
    entry.m_names[kSampledVolumeSlot] = prefix + "Texture";
    Declare(out, "Texture3D <float>", entry.m_names[kSampledVolumeSlot], prefix, "TEXTURE");
    // The colour and UV textures exist for the volumes the node generates.
    if (object.m_generateColours != 0)
    {
        entry.m_names[kSampledColourVolumeSlot] = prefix + "ColourTexture";
        Declare(out, "Texture3D <float4>", entry.m_names[kSampledColourVolumeSlot], prefix, "COLOURTEXTURE");
    }
    if (object.m_generateUvs != 0)
    {
        entry.m_names[kSampledUvVolumeSlot] = prefix + "UvTexture";
        Declare(out, "Texture3D <float2>", entry.m_names[kSampledUvVolumeSlot], prefix, "UVTEXTURE");
    }
}

void EmitObject(const MeshingBaseNode& /*node*/, const ProceduralParamEntry& entry, std::string& code)
{
    const std::string* names = entry.m_names;
    AppendSampledVolumeOpening(entry, code);
    code += Format("\t\tfloat dist = %s.SampleLevel(LinearFilterSampler, float3(boxPos.x,boxPos.y,boxPos.z), 0);\n",
                   names[kSampledVolumeSlot]);
    // Uses the fill mode saved in the entry, the same value that ObjectMatches compares, and not
    // the node's current one.
    AppendSampledVolumeDistance(entry, entry.m_optionA, code);
    // The UV is the last object's evaluated, not the closest's.
    if (!names[kSampledUvVolumeSlot].empty())
    {
        code += Format("\t\tfloat2 sdfUv = %s.SampleLevel(LinearFilterSampler, boxPos, 0);\n",
                       names[kSampledUvVolumeSlot]);
        code += "\tclosestObjectUv = sdfUv;\n";
    }
    // The combine step gets the sampled colour when the colour texture was declared, and a null
    // colour name otherwise.
    if (!names[kSampledColourVolumeSlot].empty())
    {
        code += Format("\t\tfloat4 sdfCol = %s.SampleLevel(LinearFilterSampler, boxPos, 0);\n",
                       names[kSampledColourVolumeSlot]);
        code += GeneratedProceduralShader::EmitCombine(entry, "sdfCol", true);
    }
    else
    {
        code += GeneratedProceduralShader::EmitCombine(entry, nullptr, true);
    }
    // Closes the block begun by the opening lines, which keeps localPos, boxPos and dist local to
    // this shape.
    code += "\t}\n";
}

// Has its own binding in place of BindSampledVolume because its transform can fail and its colour
// and UV textures are optional.
void BindObject(ProceduralBinding& b, MeshingBaseNode& node)
{
    auto& object = static_cast<MeshingObjectNode&>(node);
    // GetVolumeTransform fills these two. It stands last in the condition, so it runs only with a
    // volume present and the node in range, and the results are used only if it succeeds.
    Core::Matrix worldToVolume;
    float scale = 1.0f;
    // A singular box maps no position into the volume: the node then binds
    // as one without a volume.
    const bool enabled = object.m_distanceVolume && b.InRange(node) &&
                         object.GetVolumeTransform(worldToVolume, scale, Core::Matrix());
    if (enabled)
    {
        b.Set(kSampledTransformSlot, worldToVolume);
        b.Set(kSampledInverseSlot, ProceduralCode::Inverse(worldToVolume));
        // The volume holds distances in the geometry's own units; the scale
        // takes them into world units.
        const float s = object.m_volumeDistanceScale;
        b.Set(kSampledScaleSlot, Core::Vector4(s, s, s, s));
        b.Set(kSampledVolumeSlot, object.m_distanceVolume.Get());
        // Asks the entry and not the node's flags, so a texture is bound exactly when the code
        // declared it.
        if (!b.Entry().m_names[kSampledColourVolumeSlot].empty())
            b.Set(kSampledColourVolumeSlot, object.m_colourVolume.Get());
        if (!b.Entry().m_names[kSampledUvVolumeSlot].empty())
            b.Set(kSampledUvVolumeSlot, object.m_uvVolume.Get());
        b.SetBlendWeight(node);
        // The distance offset travels in tenths.
        b.Set(kSampledThicknessSlot, object.m_distanceOffset.GetCurrentValue() * 0.1f);
        b.SetColour(node);
        b.Set(kSampledShellSlot, object.m_shellThickness.GetCurrentValue());
    }
    b.Set(ProceduralParamEntry::kEnabledSlot, int32_t(enabled ? 1 : 0));
}

// Only the fill mode and the smoothing change the text of the code. The distance offset and shell
// thickness are bound as parameters and can vary without new code.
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

void DeclareReactionDiffusion(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                              int32_t counter, std::string& out)
{
    DeclareSampledVolumeHead(entry, prefix, counter, out);
    DeclareSimulatedTextures(entry, prefix, "Texture3D <float2>", out);
}

// The six neighbours one cell of a 128-cell volume away that smoothing adds.
const char* const kReactionDiffusionTaps[] = {
    "float3(+1.0f,0.0,0.0f)", "float3(-1.0f,0.0,0.0f)", "float3(0.0f,+1.0,0.0f)",
    "float3(0.0f,-1.0,0.0f)", "float3(0.0f,0.0,+1.0f)", "float3(0.0f,0.0,-1.0f)",
};

void EmitReactionDiffusion(const MeshingBaseNode& /*node*/, const ProceduralParamEntry& entry, std::string& code)
{
    // The same texture name serves the centre sample and the smoothing taps.
    const std::string& volume = entry.m_names[kSampledVolumeSlot];
    AppendSampledVolumeOpening(entry, code);
    code += Format(
        "\t\tfloat dist = %s.SampleLevel(LinearFilterWrapSampler, float3(boxPos.x,boxPos.y,boxPos.z), 0).g;\n",
        volume);
    if (entry.m_optionC)
    {
        for (const char* tap : kReactionDiffusionTaps)
            code += Format("\t\tdist += %s.SampleLevel(LinearFilterWrapSampler, float3(boxPos.x,boxPos.y,boxPos.z) + ",
                           volume) +
                    tap + "/128.0f, 0).g;\n";
        // Seven is the centre sample plus the six taps, so the divisor must change with the tap
        // list. A centre of 0.4 with six neighbours of 0.3 averages to about 0.314, which the next
        // step turns into a distance of about -0.064.
        code += "\t\tdist /= 7.0f;\n";
    }
    // The surface lies where the second concentration reaches 0.25.
    code += "\t\tdist = 0.25f - dist;\n";
    // Must follow the subtraction from 0.25: the shell, offset and scale steps expect a distance,
    // not a concentration.
    AppendSampledVolumeDistance(entry, entry.m_optionA, code);
    code += GeneratedProceduralShader::EmitCombine(entry, nullptr, true);
    code += "\t}\n";
}

void BindReactionDiffusion(ProceduralBinding& b, MeshingBaseNode& node)
{
    auto& rd = static_cast<MeshingReactionDiffusionNode&>(node);
    // The lambda fits the node's GetGridTransform to the two references the helper passes. It is
    // called before the helper returns, so capturing the node by reference is enough.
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

void DeclareMelt(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                 int32_t counter, std::string& out)
{
    DeclareSampledVolumeHead(entry, prefix, counter, out);
    DeclareSimulatedTextures(entry, prefix, "Texture3D <float>", out);
}

// The sample goes into the distance steps as it is, with no threshold or smoothing, so the melt
// volume has to hold distances already.
void EmitMelt(const MeshingBaseNode& /*node*/, const ProceduralParamEntry& entry, std::string& code)
{
    AppendSampledVolumeOpening(entry, code);
    code += Format("\t\tfloat dist = %s.SampleLevel(LinearFilterWrapSampler, float3(boxPos.x,boxPos.y,boxPos.z), 0);\n",
                   entry.m_names[kSampledVolumeSlot]);
    AppendSampledVolumeDistance(entry, entry.m_optionA, code);
    code += GeneratedProceduralShader::EmitCombine(entry, nullptr, true);
    code += "\t}\n";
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

// Designated initialisers must keep the order in which the struct declares its fields. Fields left
// out, such as emitWithGenerator and present, keep their defaults.
const ProceduralShapeCode kObjectShapeCode{.store = StoreObject,
                                           .matches = ObjectMatches,
                                           .declare = DeclareObject,
                                           .emit = EmitObject,
                                           .bind = BindObject};
const ProceduralShapeCode kReactionDiffusionShapeCode{.store = StoreReactionDiffusion,
                                                      .matches = ReactionDiffusionMatches,
                                                      .declare = DeclareReactionDiffusion,
                                                      .emit = EmitReactionDiffusion,
                                                      .bind = BindReactionDiffusion};
const ProceduralShapeCode kMeltShapeCode{
    .store = StoreMelt, .matches = MeltMatches, .declare = DeclareMelt, .emit = EmitMelt, .bind = BindMelt};

} // namespace Halvenmark::Fwd
