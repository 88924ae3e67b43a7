/*
 * Holds the text helpers the shape kinds write their code with, the binder that sends a node's
 * values to a shader, and the table from kind to functions. The binder stores an entry index and
 * resolves a slot to a parameter through the generator that owns the entry. Shapes that follow the
 * common slot layout can use its shared setters; others set their slots directly.
 */
#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include <cstdio>

#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

namespace ProceduralCode {

// The result is cut at 255 characters without notice, so a longer line would lose its end. The
// format must hold exactly one string field.
std::string Format(const char* format, const char* value)
{
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), format, value);
    return buffer;
}

std::string Format(const char* format, const std::string& value)
{
    return Format(format, value.c_str());
}

std::string Format(const char* format, int32_t value)
{
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), format, value);
    return buffer;
}

// Name and semantic are built separately: a name may use the family counter while the semantic
// uses the prefix, as in "uint PrimitiveEnabled0 : Primitive0ENABLED;".
void Declare(std::string& out, const char* type, const std::string& name, const std::string& prefix,
             const char* semanticWord)
{
    out += type;
    out += ' ';
    out += name;
    out += " : ";
    out += prefix;
    out += semanticWord;
    out += ";\n";
}

std::string OpenNearSurface(const ProceduralParamEntry& entry, float band)
{
    if (entry.m_alwaysEnabled)
        return "\t{\n";
    char text[96];
    // The band becomes a constant in the text, so a new band needs new text. Six decimals are
    // printed: 0.05 becomes 0.050000, and a band below 0.0000005 becomes zero, which no point
    // passes.
    std::snprintf(text, sizeof(text), "\tif(abs(sdfValue) < %f) {\n", double(band));
    return text;
}

Core::Matrix Inverse(const Core::Matrix& m)
{
    Core::Matrix out;
    out.Invert(m, false);
    return out;
}

// The caller writes the closing brace. The enabled slot must already be named, or the test would
// be empty.
std::string OpenBlock(const ProceduralParamEntry& entry)
{
    if (entry.m_alwaysEnabled)
        return "\t{\n";
    return Format("\tif(%s) {\n", entry.m_names[ProceduralParamEntry::kEnabledSlot]);
}

} // namespace ProceduralCode

// Keeps references to the owner, shader and context, so all three must outlive the binding.
ProceduralBinding::ProceduralBinding(GeneratedProceduralShader& owner, BaseShader& shader, int32_t entry,
                                     RenderContext& ctx)
    : m_owner(owner), m_shader(shader), m_entry(entry), m_ctx(ctx)
{
}

D3D11::ShaderParam* ProceduralBinding::Param(int32_t slot)
{
    return m_owner.SlotParam(m_shader, m_entry, slot);
}

// Fits only shapes that name slots 0 and 1 for the transform and its scale.
void ProceduralBinding::SetWorldPlacement(const Scenegraph::BaseNode& node, Scale scale)
{
    Set(0, ProceduralCode::Inverse(node.m_worldMatrix));
    if (scale == Scale::kPerAxis)
    {
        Set(1, GeneratedProceduralShader::AxisScale(node.m_worldMatrix));
        return;
    }
    const float s = GeneratedProceduralShader::UniformScale(node.m_worldMatrix);
    // The uniform scale fills all four components, so text that reads w works with either kind of
    // scale.
    Set(1, Core::Vector4(s, s, s, s));
}

void ProceduralBinding::SetBlendWeight(const MeshingBaseNode& node)
{
    Set(ProceduralParamEntry::kBlendWeightSlot, node.m_csgBlendWeight.GetCurrentValue());
}

// Reads four consecutive floats from the node's colour.
void ProceduralBinding::SetColour(const MeshingBaseNode& node)
{
    const float* c = node.m_materialColour;
    Set(ProceduralParamEntry::kColourSlot, Core::Vector4(c[0], c[1], c[2], c[3]));
}

// Looked up by index at each call, so the index must still refer to the same entry in the owner's
// table.
const ProceduralParamEntry& ProceduralBinding::Entry() const
{
    return m_owner.GetParams()[m_entry];
}

bool ProceduralBinding::InRange(const Scenegraph::BaseNode& node) const
{
    return GeneratedProceduralShader::InRange(node, m_ctx.m_sceneTime);
}

// Returns a pointer to a constant table that the caller must not free. A new kind needs a case
// here: without one the result is null and IsGenerated turns it down.
const ProceduralShapeCode* FindShapeCode(int32_t kind)
{
    const ProceduralShapeCode* code = nullptr;
    switch (kind)
    {
    case kProceduralObject: code = &kObjectShapeCode; break;
    case kProceduralPrimitive: code = &kPrimitiveShapeCode; break;
    case kProceduralFractal: code = &kFractalShapeCode; break;
    case kProceduralCells: code = &kCellsShapeCode; break;
    case kProceduralHeightMap: code = &kHeightMapShapeCode; break;
    case kProceduralTextureMap: code = &kTextureMapShapeCode; break;
    case kProceduralEditable: code = &kEditableShapeCode; break;
    case kProceduralField: code = &kFieldShapeCode; break;
    case kProceduralReactionDiffusion: code = &kReactionDiffusionShapeCode; break;
    case kProceduralMelt: code = &kMeltShapeCode; break;
    case kProceduralFbm: code = &kFbmShapeCode; break;
    case kProceduralOnion: code = &kOnionShapeCode; break;
    case kProceduralParticle: code = &kParticleShapeCode; break;
    case kProceduralVoronoi: code = &kVoronoiShapeCode; break;
    case kProceduralPyroclastic: code = &kPyroclasticShapeCode; break;
    case kProceduralParticleSphere: code = &kParticleSphereShapeCode; break;
    default: break;
    }
    return code;
}

} // namespace Halvenmark::Fwd
