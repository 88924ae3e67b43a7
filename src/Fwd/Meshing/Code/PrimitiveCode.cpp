/*
 * Turns box, cylinder, sphere, plane, cone, pyramid and torus nodes into distance code and binds
 * their values. The emitted block moves the point into the node's space, measures the shape there,
 * scales the distance back to world units, optionally hollows it into a shell, and then combines
 * it. The stored primitive type decides both the distance text and how many components the size
 * parameter has. Declaring and binding ask the same function for that count, so the value sent
 * fits the declaration.
 */
#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include "Core/Math/Vector.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the primitive shapes.

namespace {

using ProceduralCode::Declare;
using ProceduralCode::Format;

// An unchecked cast: the caller must pass a node of a primitive kind.
const MeshingPrimitiveNode& AsPrimitive(const MeshingBaseNode& node)
{
    return static_cast<const MeshingPrimitiveNode&>(node);
}

// The size parameter's type: only as many components as the shape reads.
const char* PrimitiveSizeType(int32_t primitiveType)
{
    switch (primitiveType)
    {
    case MeshingPrimitiveNode::kSphere:
        return "float";
    case MeshingPrimitiveNode::kCylinder:
    case MeshingPrimitiveNode::kCone:
    case MeshingPrimitiveNode::kTorus:
        return "float2";
    // The box reads xyz as half extents and w as its bevel, the pyramid reads two pairs, and the
    // plane's text reads no size at all.
    default:
        return "float4";
    }
}

// Must run before DeclarePrimitive, which takes the size parameter's type from m_optionB.
void StorePrimitive(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    const MeshingPrimitiveNode& primitive = AsPrimitive(node);
    entry.m_optionA = primitive.m_fillMode;
    entry.m_optionB = primitive.m_primitiveType;
    entry.m_affectsColour = primitive.m_affectColour;
}

// Compares what shapes the text: type, fill mode, colour flag, enabled test and combine code.
// Size, shell thickness and colour are bound as values, so editing them does not count as a
// mismatch.
bool PrimitiveMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    const MeshingPrimitiveNode& primitive = AsPrimitive(node);
    // The custom combine code is part of the text too: an edit of it must
    // regenerate like any other structural change.
    return entry.m_optionA == primitive.m_fillMode && entry.m_optionB == primitive.m_primitiveType &&
           entry.m_affectsColour == primitive.m_affectColour && entry.m_alwaysEnabled == primitive.m_alwaysEnabled &&
           entry.m_names[ProceduralParamEntry::kCustomCodeSlot] == primitive.m_customCsgCode;
}

void DeclarePrimitive(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                      int32_t counter, std::string& out)
{
    std::string* names = entry.m_names;
    names[0] = prefix + "Transform";
    names[1] = prefix + "TransformScale";
    names[8] = Format("PrimitiveShellThickness%d", counter);
    names[9] = Format("PrimitiveSize%d", counter);
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    names[ProceduralParamEntry::kColourSlot] = Format("PrimitiveColour%d", counter);
    names[ProceduralParamEntry::kEnabledSlot] = Format("PrimitiveEnabled%d", counter);
    // The plain indices from here on are the slots named above: 10, 11 and 15 are the blend
    // weight, colour and enabled slots. With prefix Primitive0 the blend weight line reads "float
    // Primitive0CSGBlendWeight : Primitive0BLENDWEIGHT;".
    Declare(out, "float4x4", names[0], prefix, "TRANSFORM");
    Declare(out, "float4", names[1], prefix, "TRANSFORMSCALE");
    Declare(out, "float", names[10], prefix, "BLENDWEIGHT");
    Declare(out, "float4", names[11], prefix, "COLOUR");
    Declare(out, "float", names[8], prefix, "SHELLTHICKNESS");
    Declare(out, PrimitiveSizeType(entry.m_optionB), names[9], prefix, "SIZE");
    Declare(out, "uint", names[15], prefix, "ENABLED");
}

// Each shape must leave its distance in a variable called dist, in the node's own space. Format
// fills a single field, so a line that needs the size name twice is joined from two calls.
void AppendShapeDistance(int32_t primitiveType, const std::string& size, std::string& code)
{
    const char* s = size.c_str();
    switch (primitiveType)
    {
    case MeshingPrimitiveNode::kBox:
        // Below a bevel of 0.001 the box stays sharp.
        code += Format("\t\tfloat3 dvec = max(localPos - %s.xyz, -", s) + Format("%s.xyz - localPos);\n", s);
        code += "\t\tfloat dist = max(max(dvec.x,dvec.y),dvec.z);\n";
        code += Format("\t\t[flatten] if(%s.w > 1e-3)\n", s);
        // With half extents 1, bevel 0.1 and the point at (3,0,0), dvec is (2,-1,-1): the sharp
        // distance is 2 and this line makes it 1.9. The rounded surface thus lies one bevel
        // outside the xyz extents.
        code += Format("\t\t\tdist = min(dist, length(max(dvec, 0.0f)) - %s.w);\n", s);
        break;
    case MeshingPrimitiveNode::kCylinder:
        // x is the radius and y the half height. For size (1,2) the point (3,0,0) gives dh -2 and
        // dr 2, so dist is 2.
        code += Format("\t\tfloat dh = max(localPos.y - %s.y, -", s) + Format("%s.y - localPos.y);\n", s);
        code += "\t\tfloat dp = localPos.x*localPos.x + localPos.z*localPos.z;\n";
        code += Format("\t\tfloat dr = sqrt(dp) - %s.x;\n", s);
        code += "\t\tfloat dist = max(dr,dh);\n";
        break;
    case MeshingPrimitiveNode::kSphere:
        code += Format("\t\tfloat dist = length(localPos) - %s;\n", s);
        break;
    case MeshingPrimitiveNode::kPlane:
        // The surface is local y 0, with positive distances above it.
        code += "\t\tfloat dist = dot(localPos, float3(0,1,0));\n";
        break;
    // The cone, pyramid and torus lines end without a line feed; the next
    // statement continues their line.
    case MeshingPrimitiveNode::kCone:
        // Heights are measured from the tip at local y 1. The term -cp.y - 2 closes the base at y
        // -1: a point at y -1.5 has cp.y -2.5 and gives 0.5.
        code += "\t\tfloat2 cp = float2(length(localPos.xz), localPos.y - 1.0f);\n";
        code += Format("\t\tfloat2 cp2 = %s;\n", s);
        code += "\t\tfloat dist = max(-cp.y - 2.0f, max(-dot(cp2, cp), dot(float2(-cp2.y, cp2.x), cp)));";
        break;
    case MeshingPrimitiveNode::kPyramid:
        code += "\t\tfloat3 cp = float3(abs(localPos.x), localPos.y - 1.0f, abs(localPos.z));\n";
        code += Format("\t\tfloat4 cp2 = %s;\n", s);
        // The xy pair of the size gives the slope along x and the zw pair the slope along z. The
        // larger of the two distances keeps the part inside both.
        code += "\t\tfloat dist0 = max(-cp.y - 2.0f, max(-dot(cp2.xy, cp.xy), dot(float2(-cp2.y, cp2.x), cp.xy)));";
        code += "\t\tfloat dist1 = max(-cp.y - 2.0f, max(-dot(cp2.zw, cp.zy), dot(float2(-cp2.w, cp2.z), cp.zy)));";
        code += "\t\tfloat dist = max(dist0, dist1);";
        break;
    case MeshingPrimitiveNode::kTorus:
        // y is the ring's radius and x the tube's. With size (0.25,1) the point (1.5,0,0) gives
        // 0.5 - 0.25 = 0.25.
        code += Format("\t\tfloat dist = length(float2(length(localPos.xz) - %s.y, localPos.y)) - ", s) +
                Format("%s.x;", s);
        break;
    default:
        // No distance: the graph's text then fails to compile, which the
        // wrapper prevents by never passing such a shape on.
        break;
    }
}

void EmitPrimitive(const MeshingBaseNode& /*node*/, const ProceduralParamEntry& entry, std::string& code)
{
    const std::string* names = entry.m_names;
    code += ProceduralCode::OpenBlock(entry);
    code += Format("\t\tfloat3 localPos = mul(float4(pos, 1.0f), %s);\n", names[0]);
    AppendShapeDistance(entry.m_optionB, names[9], code);
    // The shape was measured in node space, so a node scaled by 2 turns a local 0.5 into 1 in
    // world units.
    code += Format("\t\tdist *= %s.w;\n", names[1]);
    // The shell is cut after the scale, so its thickness is in world units.
    if (entry.m_optionA == MeshingPrimitiveNode::kShell)
        code += Format("\t\tdist = abs(dist) - %s;\n", names[8]);
    code += GeneratedProceduralShader::EmitCombine(entry, nullptr, entry.m_affectsColour != 0);
    code += "\t}\n";
}

void BindPrimitive(ProceduralBinding& b, MeshingBaseNode& node)
{
    const MeshingPrimitiveNode& primitive = AsPrimitive(node);
    b.SetWorldPlacement(node, ProceduralBinding::Scale::kUniform);
    b.SetBlendWeight(node);
    b.SetColour(node);
    b.Set(8, primitive.m_shellThickness.GetCurrentValue());
    b.Set(ProceduralParamEntry::kEnabledSlot, int32_t(b.InRange(node) ? 1 : 0));
    // The size goes with as many components as the entry's code declared.
    const Core::Vector4 size = primitive.ShapeSize();
    // Uses the type stored in the entry and not the node's present one, because the shader was
    // built from the entry.
    const char* type = PrimitiveSizeType(b.Entry().m_optionB);
    // "float" has five letters, so index 5 is the terminator, '2' or '4'. A type name that does
    // not begin with "float" would break this test.
    if (type[5] == '\0')
        b.Set(9, size.x);
    else if (type[5] == '2')
        b.Set(9, Core::Vector2(size.x, size.y));
    else
        b.Set(9, size);
}

} // namespace

const ProceduralShapeCode kPrimitiveShapeCode{.store = StorePrimitive,
                                              .matches = PrimitiveMatches,
                                              .declare = DeclarePrimitive,
                                              .emit = EmitPrimitive,
                                              .bind = BindPrimitive};

} // namespace Halvenmark::Fwd
