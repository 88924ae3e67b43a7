#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include <cmath>

#include "Core/Math/Vector.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingDomainOperatorNodes.h"
#include "Fwd/Meshing/MeshingDummyNode.h"
#include "Fwd/Meshing/MeshingFluidNode.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the nodes that wrap other
// nodes: the group, repeat, mirror, spherical inversion, cloner and fluid.
// Each block saves the running distance and position, moves the position,
// evaluates the children as the first of their list, takes their result as
// its own distance, restores and combines it as one object. Operators never
// write the closest colour themselves; their children do.

namespace {

using ProceduralCode::Declare;
using ProceduralCode::Format;

constexpr int32_t kOperatorTransformSlot = 0;
constexpr int32_t kOperatorInverseSlot = 1;
constexpr int32_t kOperatorVectorSlot = 2;
constexpr int32_t kRepeatCountSlot = 7;
constexpr int32_t kClonerCountSlot = 12;

// A spacing this close to zero would divide by zero in the cell and modulo
// lines and spread NaN through the whole graph.
constexpr float kMinRepeatSpacing = 0.0001f;

const char* const kOperatorSaveLines = "\t\tfloat oldSdfValue = sdfValue;\n\t\tfloat3 oldPos = pos;\n";
const char* const kOperatorRestoreLines =
    "\t\tfloat dist = sdfValue;\n\t\tsdfValue = oldSdfValue;\n\t\tpos = oldPos;\n";

const MeshingBaseNode& AsOperatorMeshing(const Scenegraph::BaseNode& node)
{
    return static_cast<const MeshingBaseNode&>(node);
}

Scenegraph::Node& AsOperatorTransformable(Scenegraph::BaseNode& node)
{
    return static_cast<Scenegraph::Node&>(node);
}

int32_t MeshingOperatorCsgMode(const Scenegraph::BaseNode& node)
{
    return AsOperatorMeshing(node).m_csgMode;
}

// What every operator of the meshing family shares with the layout test:
// the flag the enabled test depends on and the custom combine code, which
// the text holds as it stands.
bool MeshingOperatorFlagsMatch(const Scenegraph::BaseNode& node, const ProceduralParamEntry& entry)
{
    const MeshingBaseNode& meshing = AsOperatorMeshing(node);
    return entry.m_alwaysEnabled == meshing.m_alwaysEnabled &&
           entry.m_names[ProceduralParamEntry::kCustomCodeSlot] == meshing.m_customCsgCode;
}

// The combine of an operator's own distance and the closing brace.
void CloseOperatorBlock(const ProceduralParamEntry& entry, std::string& code, const char* closing = "\t}\n")
{
    code += GeneratedProceduralShader::EmitCombine(entry, nullptr, false);
    code += closing;
}

// Into the operator's space and, through the inverse slot, back out of it.
void BindLocalPlacement(ProceduralBinding& b, Scenegraph::BaseNode& node)
{
    const Core::Matrix& local = AsOperatorTransformable(node).m_localTransform;
    b.Set(kOperatorTransformSlot, ProceduralCode::Inverse(local));
    b.Set(kOperatorInverseSlot, local);
}

// --- Group

const MeshingDummyNode& AsGroupOperator(const Scenegraph::BaseNode& node)
{
    return static_cast<const MeshingDummyNode&>(node);
}

int32_t GroupCsgMode(const Scenegraph::BaseNode& node)
{
    return AsGroupOperator(node).m_csgMode;
}

// A group has no flags or custom code of its own: its mode is all there is.
bool GroupMatches(const Scenegraph::BaseNode& /*node*/, const ProceduralParamEntry& /*entry*/)
{
    return true;
}

void DeclareGroup(ProceduralParamEntry& entry, const std::string& prefix, int32_t counter, std::string& out)
{
    std::string* names = entry.m_names;
    names[kOperatorTransformSlot] = prefix + "Transform";
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    names[ProceduralParamEntry::kColourSlot] = Format("DummyColour%d", counter);
    Declare(out, "float4x4", names[kOperatorTransformSlot], prefix, "TRANSFORM");
    Declare(out, "float", names[ProceduralParamEntry::kBlendWeightSlot], prefix, "BLENDWEIGHT");
    Declare(out, "float4", names[ProceduralParamEntry::kColourSlot], prefix, "COLOUR");
}

void EmitGroup(GeneratedProceduralShader& generator, Scenegraph::BaseNode& node, const ProceduralParamEntry& entry,
               std::string& code, bool octree)
{
    code += "\t{\n";
    code += kOperatorSaveLines;
    code += Format("\t\tpos = mul(float4(pos, 1.0f), %s);\n", entry.m_names[kOperatorTransformSlot]);
    generator.EmitChildren(&node, code, true, octree);
    code += kOperatorRestoreLines;
    CloseOperatorBlock(entry, code);
}

void BindGroup(ProceduralBinding& b, Scenegraph::BaseNode& node)
{
    const MeshingDummyNode& group = AsGroupOperator(node);
    // The children's world matrices already hold the group's placement, and
    // each child takes the position into its own space from the world: moving
    // the position by the group's inverse first would place the children
    // twice as far. Their code reads the position as the group received it.
    Core::Matrix unmoved;
    unmoved.SetIdentity();
    b.Set(kOperatorTransformSlot, unmoved);
    b.Set(ProceduralParamEntry::kBlendWeightSlot, group.m_csgBlendWeight.GetCurrentValue());
}

// --- Repeat

const MeshingRepeatNode& AsRepeatOperator(const Scenegraph::BaseNode& node)
{
    return static_cast<const MeshingRepeatNode&>(node);
}

// The repeated axes of a repeat mode: their swizzle and the type of as many
// components.
struct RepeatAxes
{
    const char* swizzle;
    const char* type;
};

bool RepeatAxesOf(int32_t mode, RepeatAxes& out)
{
    static const RepeatAxes kAxes[] = {{"x", "float"},   {"y", "float"},   {"z", "float"},   {"xy", "float2"},
                                       {"yz", "float2"}, {"xz", "float2"}, {"xyz", "float3"}};
    if (mode < 0 || mode >= static_cast<int32_t>(sizeof(kAxes) / sizeof(kAxes[0])))
        return false;
    out = kAxes[mode];
    return true;
}

void StoreRepeat(const Scenegraph::BaseNode& node, ProceduralParamEntry& entry)
{
    const MeshingRepeatNode& repeat = AsRepeatOperator(node);
    entry.m_optionA = repeat.m_limitRepeatCount;
    entry.m_optionB = repeat.m_positiveDirectionOnly;
    entry.m_optionC = repeat.m_repeatMode;
}

bool RepeatMatches(const Scenegraph::BaseNode& node, const ProceduralParamEntry& entry)
{
    const MeshingRepeatNode& repeat = AsRepeatOperator(node);
    return entry.m_optionA == repeat.m_limitRepeatCount && entry.m_optionB == repeat.m_positiveDirectionOnly &&
           entry.m_optionC == repeat.m_repeatMode && MeshingOperatorFlagsMatch(node, entry);
}

void DeclareRepeat(ProceduralParamEntry& entry, const std::string& prefix, int32_t counter, std::string& out)
{
    std::string* names = entry.m_names;
    names[kOperatorTransformSlot] = prefix + "Transform";
    names[kOperatorInverseSlot] = prefix + "InverseTransform";
    names[kOperatorVectorSlot] = prefix + "RepeatSize";
    names[kRepeatCountSlot] = prefix + "RepeatCount";
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    names[ProceduralParamEntry::kColourSlot] = Format("RepeatColour%d", counter);
    Declare(out, "float", names[ProceduralParamEntry::kBlendWeightSlot], prefix, "BLENDWEIGHT");
    Declare(out, "float4x4", names[kOperatorTransformSlot], prefix, "TRANSFORM");
    Declare(out, "float4x4", names[kOperatorInverseSlot], prefix, "INVERSETRANSFORM");
    Declare(out, "float3", names[kOperatorVectorSlot], prefix, "ITERTRANSFORM");
    Declare(out, "float3", names[kRepeatCountSlot], prefix, "REPEATCOUNT");
    Declare(out, "float4", names[ProceduralParamEntry::kColourSlot], prefix, "COLOUR");
}

// One repetition line: every "@" stands for the swizzle, every "$" for the
// type, and the one "%s" for the parameter's name.
std::string RepeatLine(const char* pattern, const RepeatAxes& axes, const std::string& name = std::string())
{
    std::string line;
    for (const char* p = pattern; *p; ++p)
    {
        if (*p == '@')
            line += axes.swizzle;
        else if (*p == '$')
            line += axes.type;
        else if (p[0] == '%' && p[1] == 's')
        {
            line += name;
            ++p;
        }
        else
            line += *p;
    }
    return line;
}

// The folding of the position into one cell. Unlimited, space is tiled with
// cell 0 centred on the origin (only on the positive side when asked);
// limited, a position beyond the outermost cell is evaluated relative to it.
void AppendRepetition(const ProceduralParamEntry& entry, std::string& code)
{
    RepeatAxes axes;
    if (!RepeatAxesOf(entry.m_optionC, axes))
        return;
    const bool limited = entry.m_optionA != 0;
    const bool positiveOnly = entry.m_optionB != 0;
    code += RepeatLine("\t\t$ size = %s.@; $ halfSize = size * 0.5f;\n", axes, entry.m_names[kOperatorVectorSlot]);
    if (limited)
    {
        code += RepeatLine("\t\t$ repeatCount = %s.@;\n", axes, entry.m_names[kRepeatCountSlot]);
        code += RepeatLine("\t\t$ cnt = floor((pos.@ + halfSize)/size);\n", axes);
    }
    if (!positiveOnly || limited)
    {
        code += RepeatLine("\t\tpos.@ = GLSLMod(pos.@ + halfSize, size) - halfSize;\n", axes);
        if (limited && positiveOnly)
            code += RepeatLine("\t\tpos.@ = (cnt > repeatCount) ? (pos.@ + size*(cnt - repeatCount)) : "
                               "( cnt < 0 ? pos.@ + size*(cnt) : pos.@);\n",
                               axes);
        else if (limited)
            code += RepeatLine("\t\tpos.@ = (cnt > repeatCount) ? (pos.@ + size*(cnt - repeatCount)) : "
                               "( cnt < -repeatCount ? pos.@ + size*(cnt+repeatCount) : pos.@);\n",
                               axes);
        return;
    }
    code += RepeatLine("\t\tpos.@ = pos.@ > 0 ? (GLSLMod(pos.@ + halfSize, size) - halfSize) : pos.@;\n", axes);
}

void EmitRepeat(GeneratedProceduralShader& generator, Scenegraph::BaseNode& node, const ProceduralParamEntry& entry,
                std::string& code, bool octree)
{
    code += "\t{\n";
    code += kOperatorSaveLines;
    code += Format("\t\tpos = mul(float4(pos,1.0f), %s);\n", entry.m_names[kOperatorTransformSlot]);
    AppendRepetition(entry, code);
    // Back from the repeat's space to the one it was placed in, as the
    // mirror does: the children take the position into their own space
    // through world matrices that already hold the repeat's placement.
    code += Format("\t\tpos = mul(float4(pos,1.0f), %s);\n", entry.m_names[kOperatorInverseSlot]);
    generator.EmitChildren(&node, code, true, octree);
    code += kOperatorRestoreLines;
    CloseOperatorBlock(entry, code);
}

// A component this close to zero keeps its sign and the smallest size.
float BoundRepeatSpacing(float spacing)
{
    if (std::fabs(spacing) >= kMinRepeatSpacing)
        return spacing;
    return spacing < 0.0f ? -kMinRepeatSpacing : kMinRepeatSpacing;
}

void BindRepeat(ProceduralBinding& b, Scenegraph::BaseNode& node)
{
    const MeshingRepeatNode& repeat = AsRepeatOperator(node);
    b.Set(kOperatorVectorSlot, Core::Vector3(BoundRepeatSpacing(repeat.m_repeatSpacing[0].GetCurrentValue()),
                                             BoundRepeatSpacing(repeat.m_repeatSpacing[1].GetCurrentValue()),
                                             BoundRepeatSpacing(repeat.m_repeatSpacing[2].GetCurrentValue())));
    b.Set(kRepeatCountSlot, Core::Vector3(std::floor(repeat.m_repeatCount[0].GetCurrentValue()),
                                          std::floor(repeat.m_repeatCount[1].GetCurrentValue()),
                                          std::floor(repeat.m_repeatCount[2].GetCurrentValue())));
    b.SetBlendWeight(repeat);
    BindLocalPlacement(b, node);
}

// --- Mirror and spherical inversion

const MeshingMirrorNode& AsMirrorOperator(const Scenegraph::BaseNode& node)
{
    return static_cast<const MeshingMirrorNode&>(node);
}

void StoreMirror(const Scenegraph::BaseNode& node, ProceduralParamEntry& entry)
{
    entry.m_optionC = AsMirrorOperator(node).m_mirrorMode;
}

bool MirrorMatches(const Scenegraph::BaseNode& node, const ProceduralParamEntry& entry)
{
    return entry.m_optionC == AsMirrorOperator(node).m_mirrorMode && MeshingOperatorFlagsMatch(node, entry);
}

// The spherical inversion shares the mirror's names and declarations.
void DeclareMirror(ProceduralParamEntry& entry, const std::string& prefix, int32_t counter, std::string& out)
{
    std::string* names = entry.m_names;
    names[kOperatorTransformSlot] = prefix + "Transform";
    names[kOperatorInverseSlot] = prefix + "InverseTransform";
    names[kOperatorVectorSlot] = prefix + "MirrorOffset";
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    names[ProceduralParamEntry::kColourSlot] = Format("RepeatColour%d", counter);
    Declare(out, "float", names[ProceduralParamEntry::kBlendWeightSlot], prefix, "BLENDWEIGHT");
    Declare(out, "float4x4", names[kOperatorTransformSlot], prefix, "TRANSFORM");
    Declare(out, "float4x4", names[kOperatorInverseSlot], prefix, "INVERSETRANSFORM");
    Declare(out, "float3", names[kOperatorVectorSlot], prefix, "MIRROROFFSET");
    Declare(out, "float4", names[ProceduralParamEntry::kColourSlot], prefix, "COLOUR");
}

// The fold of a mirror mode, in the node's space; none for other values.
void AppendFold(int32_t mode, const std::string& offset, std::string& code)
{
    static const char* const kFolds[] = {
        "\t\tpos.x = abs(pos.x) - %s.x;\n",       "\t\tpos.y = abs(pos.y) - %s.y;\n",
        "\t\tpos.z = abs(pos.z) - %s.z;\n",       "\t\tpos.xy = abs(pos.xy) - %s.xy;\n",
        "\t\tpos.yz = abs(pos.yz) - %s.yz;\n",    "\t\tpos.xz = abs(pos.xz) - %s.xz;\n",
        "\t\tpos.xyz = abs(pos.xyz) - %s.xyz;\n",
    };
    // The octants fold two axes, then swap them across the diagonal plane.
    static const struct
    {
        int32_t fold;
        const char* swap;
    } kOctants[] = {
        {MeshingMirrorNode::kMirrorXY, "\t\tif(pos.y > pos.x) pos.xy = pos.yx;\n"},
        {MeshingMirrorNode::kMirrorYZ, "\t\tif(pos.z > pos.y) pos.yz = pos.zy;\n"},
        {MeshingMirrorNode::kMirrorXZ, "\t\tif(pos.z > pos.x) pos.xz = pos.zx;\n"},
    };
    if (mode >= MeshingMirrorNode::kMirrorX && mode <= MeshingMirrorNode::kMirrorXYZ)
    {
        code += Format(kFolds[mode], offset);
        return;
    }
    if (mode >= MeshingMirrorNode::kOctantXY && mode <= MeshingMirrorNode::kOctantXZ)
    {
        const auto& octant = kOctants[mode - MeshingMirrorNode::kOctantXY];
        code += Format(kFolds[octant.fold], offset);
        code += octant.swap;
    }
}

void EmitMirror(GeneratedProceduralShader& generator, Scenegraph::BaseNode& node, const ProceduralParamEntry& entry,
                std::string& code, bool octree)
{
    const std::string* names = entry.m_names;
    code += "\t{\n";
    code += kOperatorSaveLines;
    code += Format("\t\tpos = mul(float4(pos,1.0f), %s);\n", names[kOperatorTransformSlot]);
    AppendFold(entry.m_optionC, names[kOperatorVectorSlot], code);
    // Folded in the node's space, the children are evaluated back in the
    // outer one.
    code += Format("\t\tpos = mul(float4(pos,1.0f), %s);\n", names[kOperatorInverseSlot]);
    generator.EmitChildren(&node, code, true, octree);
    code += kOperatorRestoreLines;
    CloseOperatorBlock(entry, code);
}

void BindMirror(ProceduralBinding& b, Scenegraph::BaseNode& node)
{
    const MeshingMirrorNode& mirror = AsMirrorOperator(node);
    b.Set(kOperatorVectorSlot, Core::Vector3(mirror.m_mirrorOffset[0].GetCurrentValue(),
                                             mirror.m_mirrorOffset[1].GetCurrentValue(),
                                             mirror.m_mirrorOffset[2].GetCurrentValue()));
    b.SetBlendWeight(mirror);
    BindLocalPlacement(b, node);
}

// No option word: the layout test only requires it to stay 0.
bool SphericalInversionMatches(const Scenegraph::BaseNode& node, const ProceduralParamEntry& entry)
{
    return entry.m_optionC == 0 && MeshingOperatorFlagsMatch(node, entry);
}

// The two inversion lines end without a line feed: the next statement goes
// on their line. The children's distance is scaled back by the inversion's
// factor and shrunk to stay below the true distance.
void EmitSphericalInversion(GeneratedProceduralShader& generator, Scenegraph::BaseNode& node,
                            const ProceduralParamEntry& entry, std::string& code, bool octree)
{
    const std::string* names = entry.m_names;
    code += "\t{\n";
    code += kOperatorSaveLines;
    code += Format("\t\tpos = mul(float4(pos,1.0f), %s);\n", names[kOperatorTransformSlot]);
    code += "\t\tfloat scale = 10.0f / dot(pos, pos);";
    code += "\t\tpos *= scale;";
    code += Format("\t\tpos = mul(float4(pos,1.0f), %s);\n", names[kOperatorInverseSlot]);
    generator.EmitChildren(&node, code, true, octree);
    code += "\t\tfloat dist = sdfValue / scale * 0.75f;\n\t\tsdfValue = oldSdfValue;\n\t\tpos = oldPos;\n";
    CloseOperatorBlock(entry, code);
}

void BindSphericalInversion(ProceduralBinding& b, Scenegraph::BaseNode& node)
{
    b.SetBlendWeight(AsOperatorMeshing(node));
    BindLocalPlacement(b, node);
}

// --- Cloner

const MeshingClonerNode& AsClonerOperator(const Scenegraph::BaseNode& node)
{
    return static_cast<const MeshingClonerNode&>(node);
}

void DeclareCloner(ProceduralParamEntry& entry, const std::string& prefix, int32_t counter, std::string& out)
{
    std::string* names = entry.m_names;
    names[kOperatorVectorSlot] = prefix + "IterTransform";
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    names[ProceduralParamEntry::kColourSlot] = Format("ClonerColour%d", counter);
    names[kClonerCountSlot] = Format("ClonerCount%d", counter);
    names[ProceduralParamEntry::kEnabledSlot] = Format("ClonerEnabled%d", counter);
    Declare(out, "float", names[ProceduralParamEntry::kBlendWeightSlot], prefix, "BLENDWEIGHT");
    Declare(out, "float4x4", names[kOperatorVectorSlot], prefix, "ITERTRANSFORM");
    Declare(out, "float4", names[ProceduralParamEntry::kColourSlot], prefix, "COLOUR");
    Declare(out, "int", names[kClonerCountSlot], prefix, "CLONERCOUNT");
    Declare(out, "uint", names[ProceduralParamEntry::kEnabledSlot], prefix, "ENABLED");
}

// The children's code is written twice: the first copy replaces the value
// saved, each copy of the loop (2 to count, one step further each) combines
// with the copies before it by the children's own modes. A cloner that is
// disabled or has no copies skips the whole block, restore lines included.
void EmitCloner(GeneratedProceduralShader& generator, Scenegraph::BaseNode& node, const ProceduralParamEntry& entry,
                std::string& code, bool octree)
{
    const std::string* names = entry.m_names;
    const std::string step = Format("\t\t\tpos = mul(float4(pos,1.0f), %s);\n", names[kOperatorVectorSlot]);
    code += ProceduralCode::OpenBlock(entry);
    code += kOperatorSaveLines;
    generator.EmitChildren(&node, code, true, octree);
    code += step;
    code += Format("\t\tfor(int i = 1; i < %s; ++i)\n", names[kClonerCountSlot]);
    code += "\t\t{\n";
    generator.EmitChildren(&node, code, false, octree);
    code += step;
    code += "\t\t}\n";
    code += kOperatorRestoreLines;
    CloseOperatorBlock(entry, code);
}

void BindCloner(ProceduralBinding& b, Scenegraph::BaseNode& node)
{
    const MeshingClonerNode& cloner = AsClonerOperator(node);
    const int32_t count = cloner.CloneCount();
    b.SetBlendWeight(cloner);
    b.Set(kClonerCountSlot, count);
    b.Set(kOperatorVectorSlot, ProceduralCode::Inverse(cloner.m_localTransform));
    b.Set(ProceduralParamEntry::kEnabledSlot, int32_t(b.InRange(node) && count >= 1 ? 1 : 0));
}

// --- Fluid

const MeshingFluidNode& AsFluidOperator(const Scenegraph::BaseNode& node)
{
    return static_cast<const MeshingFluidNode&>(node);
}

constexpr int32_t kFluidInverseSlot = 2;
constexpr int32_t kFluidPositionSlot = 3;

void DeclareFluid(ProceduralParamEntry& entry, const std::string& prefix, int32_t counter, std::string& out)
{
    std::string* names = entry.m_names;
    names[kOperatorTransformSlot] = prefix + "Transform";
    names[kFluidInverseSlot] = prefix + "InvTransform";
    names[kFluidPositionSlot] = prefix + "PositionTexture";
    names[ProceduralParamEntry::kColourSlot] = Format("FluidColour%d", counter);
    names[ProceduralParamEntry::kEnabledSlot] = Format("FluidEnabled%d", counter);
    Declare(out, "float4x4", names[kOperatorTransformSlot], prefix, "TRANSFORM");
    Declare(out, "float4x4", names[kFluidInverseSlot], prefix, "INVTRANSFORM");
    Declare(out, "float4", names[ProceduralParamEntry::kColourSlot], prefix, "COLOUR");
    Declare(out, "Texture3D <float4>", names[kFluidPositionSlot], prefix, "POSITIONTEXTURE");
    Declare(out, "uint", names[ProceduralParamEntry::kEnabledSlot], prefix, "ENABLED");
}

// Inside the fluid's grid (-1..1 in its own space, 0..1 after the scale and
// offset) the position is replaced by the one the map stores there, the
// integer part carried over, so the mapping repeats one grid further out.
// The test of the enabled flag is written whatever the always-enabled flag
// says: outside its time the node leaves the position alone.
void EmitFluid(GeneratedProceduralShader& generator, Scenegraph::BaseNode& node, const ProceduralParamEntry& entry,
               std::string& code, bool octree)
{
    const std::string* names = entry.m_names;
    code += "\t{ \n";
    code += kOperatorSaveLines;
    code += Format("\t  if(%s) {\n", names[ProceduralParamEntry::kEnabledSlot]);
    code += Format("\t\tfloat3 gridPos = mul(float4(pos,1.0f), %s);\n", names[kFluidInverseSlot]);
    code += "\t\tfloat3 basePos = gridPos * 0.5f + 0.5f;\n"
            "\t\tfloat3 fracPos = frac(basePos);\n"
            "\t\tfloat3 sampledGridPos = fracPos;\n";
    code += Format("\t\tsampledGridPos = %s.SampleLevel(LinearFilterSampler, fracPos, 0);\n",
                   names[kFluidPositionSlot]);
    code += "\t\tsampledGridPos = ((basePos - fracPos) + sampledGridPos) * 2.0f - 1.0f;\n";
    code += Format("\t\tpos = mul(float4(sampledGridPos,1.0f), %s);\n", names[kOperatorTransformSlot]);
    code += "\t  } \n";
    generator.EmitChildren(&node, code, true, octree);
    code += kOperatorRestoreLines;
    CloseOperatorBlock(entry, code, "\t} \n");
}

void BindFluid(ProceduralBinding& b, Scenegraph::BaseNode& node)
{
    const MeshingFluidNode& fluid = AsFluidOperator(node);
    b.Set(kFluidInverseSlot, fluid.m_worldToGrid);
    b.Set(kOperatorTransformSlot, fluid.m_gridToWorld);
    b.Set(kFluidPositionSlot, fluid.m_positionVolume.Get());
    b.Set(ProceduralParamEntry::kEnabledSlot, int32_t(b.InRange(node) ? 1 : 0));
}

} // namespace

const ProceduralOperatorCode kDummyOperatorCode{.csgMode = GroupCsgMode,
                                                .matches = GroupMatches,
                                                .declare = DeclareGroup,
                                                .emit = EmitGroup,
                                                .bind = BindGroup};

const ProceduralOperatorCode kRepeatOperatorCode{.csgMode = MeshingOperatorCsgMode,
                                                 .store = StoreRepeat,
                                                 .matches = RepeatMatches,
                                                 .declare = DeclareRepeat,
                                                 .emit = EmitRepeat,
                                                 .bind = BindRepeat};

const ProceduralOperatorCode kMirrorOperatorCode{.csgMode = MeshingOperatorCsgMode,
                                                 .store = StoreMirror,
                                                 .matches = MirrorMatches,
                                                 .declare = DeclareMirror,
                                                 .emit = EmitMirror,
                                                 .bind = BindMirror};

const ProceduralOperatorCode kSphericalInversionOperatorCode{.csgMode = MeshingOperatorCsgMode,
                                                             .matches = SphericalInversionMatches,
                                                             .declare = DeclareMirror,
                                                             .emit = EmitSphericalInversion,
                                                             .bind = BindSphericalInversion};

const ProceduralOperatorCode kClonerOperatorCode{.csgMode = MeshingOperatorCsgMode,
                                                 .matches = MeshingOperatorFlagsMatch,
                                                 .declare = DeclareCloner,
                                                 .emit = EmitCloner,
                                                 .bind = BindCloner,
                                                 .childPasses = 2};

const ProceduralOperatorCode kFluidOperatorCode{.csgMode = MeshingOperatorCsgMode,
                                                .matches = MeshingOperatorFlagsMatch,
                                                .declare = DeclareFluid,
                                                .emit = EmitFluid,
                                                .bind = BindFluid};

const ProceduralOperatorCode* FindOperatorCode(int32_t kind)
{
    switch (kind)
    {
    case kProceduralDummy: return &kDummyOperatorCode;
    case kProceduralRepeat: return &kRepeatOperatorCode;
    case kProceduralMirror: return &kMirrorOperatorCode;
    case kProceduralSphericalInversion: return &kSphericalInversionOperatorCode;
    case kProceduralCloner: return &kClonerOperatorCode;
    case kProceduralFluid: return &kFluidOperatorCode;
    default: return nullptr;
    }
}

} // namespace Halvenmark::Fwd
