/*
 * Turns a node holding user-written shader statements into a block of the generated shader.
 * Storing copies those statements into the entry; declaring fills the entry's other name slots,
 * and emitting builds the block from the entry alone, so both must come first. Matching compares
 * the entry with the node to tell whether the text still fits, while binding sends the current
 * numbers to the same slots.
 */
#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include "Core/Math/Vector.h"
#include "Fwd/Meshing/MeshingEditableNode.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the editable code node.

namespace {

// The cast is unchecked: the node passed in must really be a MeshingEditableNode.
const MeshingEditableNode& AsEditable(const MeshingBaseNode& node)
{
    return static_cast<const MeshingEditableNode&>(node);
}

void StoreEditable(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    entry.m_names[ProceduralParamEntry::kEditableCodeSlot] = AsEditable(node).m_code;
}

bool EditableMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    // The text is compared exactly, so even a changed space counts as a new layout. The three
    // parameters are left out because they are bound values, not literals in the text.
    return entry.m_names[ProceduralParamEntry::kEditableCodeSlot] == AsEditable(node).m_code &&
           entry.m_names[ProceduralParamEntry::kCustomCodeSlot] == node.m_customCsgCode &&
           entry.m_alwaysEnabled == node.m_alwaysEnabled;
}

void DeclareEditable(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                     int32_t counter, std::string& out)
{
    using ProceduralCode::Declare;
    using ProceduralCode::Format;
    std::string* names = entry.m_names;
    names[0] = prefix + "Transform";
    names[1] = prefix + "TransformScale";
    // The slot order does not follow the parameter numbers: parameters 0, 1 and 2 sit in slots 8,
    // 14 and 2, and BindEditable must use the same pairs. With counter 3, slot 8 holds
    // "EditableParam0_3".
    names[2] = Format("EditableParam2_%d", counter);
    names[8] = Format("EditableParam0_%d", counter);
    names[14] = Format("EditableParam1_%d", counter);
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    names[ProceduralParamEntry::kColourSlot] = Format("EditableColour%d", counter);
    names[ProceduralParamEntry::kEnabledSlot] = Format("EditableEnabled%d", counter);
    // The literal indexes 10, 11 and 15 here must stay equal to the blend weight, colour and
    // enabled slots named above.
    Declare(out, "uint", names[15], prefix, "ENABLED");
    Declare(out, "float4x4", names[0], prefix, "TRANSFORM");
    Declare(out, "float4", names[1], prefix, "TRANSFORMSCALE");
    Declare(out, "float", names[10], prefix, "BLENDWEIGHT");
    Declare(out, "float4", names[11], prefix, "COLOUR");
    Declare(out, "float", names[8], prefix, "EDITABLEPARAM0");
    Declare(out, "float", names[14], prefix, "EDITABLEPARAM1");
    Declare(out, "float", names[2], prefix, "EDITABLEPARAM2");
}

void EmitEditable(const MeshingBaseNode& /*node*/, const ProceduralParamEntry& entry, std::string& code)
{
    using ProceduralCode::Format;
    const std::string* names = entry.m_names;
    code += ProceduralCode::OpenBlock(entry);
    code += Format("\t\tfloat3 localPos = mul(float4(pos, 1.0f), %s);\n", names[0]);
    code += Format("\t\tfloat param0 = %s;\n", names[8]);
    code += Format("\t\tfloat param1 = %s;\n", names[14]);
    code += Format("\t\tfloat param2 = %s;\n", names[2]);
    // The user's statements change sdfValue (and the colour) themselves:
    // no combine step follows.
    code += names[ProceduralParamEntry::kEditableCodeSlot];
    // Closing the block keeps localPos and param0 to param2 local, so several editable nodes can
    // declare them in one shader.
    code += "\t}\n";
}

void BindEditable(ProceduralBinding& b, MeshingBaseNode& node)
{
    const MeshingEditableNode& editable = AsEditable(node);
    b.SetWorldPlacement(node, ProceduralBinding::Scale::kUniform);
    b.SetBlendWeight(node);
    b.SetColour(node);
    b.Set(8, editable.m_param0.GetCurrentValue());
    b.Set(14, editable.m_param1.GetCurrentValue());
    b.Set(2, editable.m_param2.GetCurrentValue());
    // Written on both outcomes, so a node that leaves the range does not keep an earlier 1.
    b.Set(ProceduralParamEntry::kEnabledSlot, int32_t(b.InRange(node) ? 1 : 0));
}

} // namespace

const ProceduralShapeCode kEditableShapeCode{.store = StoreEditable,
                                             .matches = EditableMatches,
                                             .declare = DeclareEditable,
                                             .emit = EmitEditable,
                                             .bind = BindEditable};

} // namespace Halvenmark::Fwd
