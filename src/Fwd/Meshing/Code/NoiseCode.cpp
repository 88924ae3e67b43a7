/*
 * Generates the shader text of two noise solids and feeds its parameters. The two tables at the
 * end hold each solid's functions. Store copies what shapes the text into the parameter entry, and
 * the matching test compares those words with the node, so a difference there means new text.
 * Declare fills the entry's name slots and writes the declarations, so it has to run before emit,
 * which builds its lines from those names and the stored words. Bind then sets values by the same
 * slot numbers, which lets gain, jitter or offset change while the text stays as it is.
 */
#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include <cstdio>

#include "Core/Math/Vector.h"
#include "Fwd/Meshing/MeshingCellsNode.h"
#include "Fwd/Meshing/MeshingFractalNode.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the fractal and cellular noise solids.

namespace {

using ProceduralCode::Declare;
using ProceduralCode::Format;

// The cast is unchecked: the node has to be a MeshingFractalNode, which holds as long as the
// functions of kFractalShapeCode are called for that kind alone.
const MeshingFractalNode& AsFractalSolid(const MeshingBaseNode& node)
{
    return static_cast<const MeshingFractalNode&>(node);
}

const MeshingCellsNode& AsCellsSolid(const MeshingBaseNode& node)
{
    return static_cast<const MeshingCellsNode&>(node);
}

// The noise lines fill several fields: the octave count goes into the text,
// so a change of it regenerates the code.
std::string FormatNoiseLine(const char* format, int32_t octaves, const std::string& lacunarity,
                            const std::string& gain)
{
    // Holds 511 characters and the terminator. snprintf cuts a longer line, so the format and the
    // parameter names together have to stay below that. The format must take %d, %s, %s in this
    // order, as nothing checks it against the arguments.
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), format, octaves, lacunarity.c_str(), gain.c_str());
    return buffer;
}

// The time comes first because the arguments follow their order in the text, where it is the
// fourth coordinate of the noise position, ahead of the octaves.
std::string FormatTimedNoiseLine(const char* format, const std::string& time, int32_t octaves,
                                 const std::string& lacunarity, const std::string& gain)
{
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), format, time.c_str(), octaves, lacunarity.c_str(), gain.c_str());
    return buffer;
}

// The structural words both solids share with the layout test. The custom
// combine code is part of the text too: an edit of it must regenerate.
bool NoiseSolidMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    // The custom code slot of m_names holds shader text, not a parameter name. StoreFractal and
    // StoreCells write just the colour flag of these three, so the other two must already be in
    // the entry for a match.
    return entry.m_affectsColour == node.m_affectColour && entry.m_alwaysEnabled == node.m_alwaysEnabled &&
           entry.m_names[ProceduralParamEntry::kCustomCodeSlot] == node.m_customCsgCode;
}

// The point in the node's unit space, the cube -1..1 mapped onto 0..1.
std::string NoiseSolidLocalPosition(const ProceduralParamEntry& entry)
{
    // The w of 1 lets the matrix's translation act on the position. Nothing is clamped: -1 becomes
    // 0 and 1 becomes 1, but 3 becomes 2, so the noise carries on outside the cube.
    return Format("\t\tfloat3 localPos = mul(float4(pos, 1.0f), %s) * 0.5f + 0.5f;\n", entry.m_names[0]);
}

// The slots both solids bind alike: transforms, distance offset, blend
// weight, colour and enabled flag.
void BindNoiseSolidCommon(ProceduralBinding& b, MeshingBaseNode& node, const Scenegraph::NodeInput& controller,
                          float distanceOffset)
{
    b.SetWorldPlacement(node, ProceduralBinding::Scale::kPerAxis);
    b.Set(8, distanceOffset);
    b.Set(2, TransformControllerInverse(controller));
    b.SetBlendWeight(node);
    b.SetColour(node);
    b.Set(ProceduralParamEntry::kEnabledSlot, int32_t(b.InRange(node) ? 1 : 0));
}

// --- Fractal noise

void StoreFractal(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    const MeshingFractalNode& fractal = AsFractalSolid(node);
    // FractalMatches must read the same option words: B for the mode, C for the octaves.
    entry.m_optionB = fractal.m_fractalMode;
    entry.m_optionC = fractal.OctaveCount();
    entry.m_affectsColour = fractal.m_affectColour;
}

// Going from 4 to 5 octaves fails the test, while a new gain or lacunarity passes it, since
// BindFractal delivers those as parameter values.
bool FractalMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    const MeshingFractalNode& fractal = AsFractalSolid(node);
    return entry.m_optionC == fractal.OctaveCount() && entry.m_optionB == fractal.m_fractalMode &&
           NoiseSolidMatches(node, entry);
}

void DeclareFractal(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                    int32_t counter, std::string& out)
{
    std::string* names = entry.m_names;
    names[0] = prefix + "Transform";
    names[1] = prefix + "TransformScale";
    names[2] = prefix + "IterTransform";
    names[7] = prefix + "AnimTime";
    names[8] = prefix + "DistanceOffset";
    names[9] = prefix + "Gain";
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    // DeclareCells uses the same two name patterns, so the counter has to differ between a fractal
    // and a cellular solid in one graph, or their declarations would clash.
    names[ProceduralParamEntry::kColourSlot] = Format("FractalColour%d", counter);
    names[14] = prefix + "Lacunarity";
    names[ProceduralParamEntry::kEnabledSlot] = Format("FractalEnabled%d", counter);
    Declare(out, "float4x4", names[0], prefix, "TRANSFORM");
    Declare(out, "float4", names[1], prefix, "TRANSFORMSCALE");
    Declare(out, "float4x4", names[2], prefix, "ITERTRANSFORM");
    Declare(out, "float", names[8], prefix, "DISTANCEOFFSET");
    // Slots 10, 11 and 15 are written here as numbers but were named above through the constants,
    // so both must keep the same values.
    Declare(out, "float", names[10], prefix, "BLENDWEIGHT");
    Declare(out, "float4", names[11], prefix, "COLOUR");
    Declare(out, "float", names[9], prefix, "GAIN");
    Declare(out, "float", names[14], prefix, "LACUNARITY");
    // Declared in every mode although just the 4D noise reads it, so BindFractal can set it
    // without looking at the mode.
    Declare(out, "float", names[7], prefix, "ANIMTIME");
    Declare(out, "uint", names[15], prefix, "ENABLED");
}

// Mode and octaves come from the entry, not the node, so the text agrees with the words
// FractalMatches compares. The braces keep localPos, d and dist local, which lets other solids
// reuse these names.
void EmitFractal(const MeshingBaseNode& /*node*/, const ProceduralParamEntry& entry, std::string& code)
{
    const std::string* names = entry.m_names;
    const int32_t octaves = entry.m_optionC;
    // The noise solids contribute whatever the time: no enabled test.
    code += "\t{\n";
    code += NoiseSolidLocalPosition(entry);
    switch (entry.m_optionB)
    {
    case MeshingFractalNode::kFastNoise3D:
        code += FormatNoiseLine("\t\tfloat d = FbmTexture(localPos, %d, %s, %s);\n", octaves, names[14], names[9]);
        break;
    case MeshingFractalNode::kNoise3D:
        // Halving the position makes the cube span 0..0.5 of the noise, so its features come out
        // twice as large as with the full position.
        code += FormatNoiseLine("\t\tfloat d = FbmSnoise3(localPos * 0.5f, %d, %s, %s);\n", octaves, names[14],
                                names[9]);
        break;
    case MeshingFractalNode::kNoise4D:
        code += FormatTimedNoiseLine("\t\tfloat d = FbmSnoise4(float4(localPos * 0.5f, %s), %d, %s, %s);\n",
                                     names[7], octaves, names[14], names[9]);
        break;
    default:
        // No noise: the graph's text then fails to compile, which the
        // wrapper prevents by never passing such a mode on.
        break;
    }
    // The offset is added before the doubling below, so it counts twice: noise 0.5 and offset 0.1
    // give 0.265, then a distance of 0.53.
    code += Format("\t\td = d * 0.33f + %s;\n", names[8]);
    code += "\t\tfloat dist = d * 2.0f;\n";
    code += GeneratedProceduralShader::EmitCombine(entry, nullptr, entry.m_affectsColour != 0);
    code += "\t}\n";
}

void BindFractal(ProceduralBinding& b, MeshingBaseNode& node)
{
    const MeshingFractalNode& fractal = AsFractalSolid(node);
    BindNoiseSolidCommon(b, node, fractal.m_transformControllerInput, fractal.m_distanceOffset.GetCurrentValue());
    // Slots 7, 9 and 14 must agree with DeclareFractal; BindCells gives 9 and 14 other meanings.
    b.Set(7, fractal.m_animationTime);
    b.Set(9, fractal.m_gain.GetCurrentValue());
    b.Set(14, fractal.m_lacunarity.GetCurrentValue());
}

// --- Cellular noise

void StoreCells(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    // The colour flag is the one word to store: size, jitter and offset are all parameters, so
    // NoiseSolidMatches serves as the whole test.
    entry.m_affectsColour = node.m_affectColour;
}

void DeclareCells(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                  int32_t counter, std::string& out)
{
    std::string* names = entry.m_names;
    names[0] = prefix + "Transform";
    names[1] = prefix + "TransformScale";
    names[2] = prefix + "IterTransform";
    names[8] = prefix + "DistanceOffset";
    names[9] = prefix + "Jitter";
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    names[ProceduralParamEntry::kColourSlot] = Format("FractalColour%d", counter);
    names[14] = prefix + "Size";
    names[ProceduralParamEntry::kEnabledSlot] = Format("FractalEnabled%d", counter);
    Declare(out, "float4x4", names[0], prefix, "TRANSFORM");
    Declare(out, "float4", names[1], prefix, "TRANSFORMSCALE");
    Declare(out, "float4x4", names[2], prefix, "ITERTRANSFORM");
    Declare(out, "float", names[8], prefix, "DISTANCEOFFSET");
    Declare(out, "float", names[10], prefix, "BLENDWEIGHT");
    Declare(out, "float4", names[11], prefix, "COLOUR");
    Declare(out, "float", names[9], prefix, "JITTER");
    Declare(out, "float", names[14], prefix, "SIZE");
    Declare(out, "uint", names[15], prefix, "ENABLED");
}

void EmitCells(const MeshingBaseNode& /*node*/, const ProceduralParamEntry& entry, std::string& code)
{
    const std::string* names = entry.m_names;
    code += "\t{\n";
    code += NoiseSolidLocalPosition(entry);
    // A larger size packs the cells tighter: with size 4 the cube spans 0..4 in the noise's
    // coordinates.
    code += "\t\tfloat d = Worley3D(localPos * " + names[14] + ", " + names[9] + ", false);\n";
    // The offset is multiplied by the size because d was measured in the enlarged coordinates: d
    // 1, offset 0.1 and size 4 give 0.6. A positive offset lowers the distance here, but raises it
    // in EmitFractal.
    code += "\t\td = d - " + names[8] + " * " + names[14] + ";\n";
    code += Format("\t\tfloat dist = d * %s;\n", names[1]);
    // Has to precede the closing brace, which ends the scope of dist.
    code += GeneratedProceduralShader::EmitCombine(entry, nullptr, entry.m_affectsColour != 0);
    code += "\t}\n";
}

void BindCells(ProceduralBinding& b, MeshingBaseNode& node)
{
    const MeshingCellsNode& cells = AsCellsSolid(node);
    BindNoiseSolidCommon(b, node, cells.m_transformControllerInput, cells.m_distanceOffset.GetCurrentValue());
    b.Set(9, cells.m_jitter.GetCurrentValue());
    b.Set(14, cells.m_cellSize.GetCurrentValue());
}

} // namespace

const ProceduralShapeCode kFractalShapeCode{.store = StoreFractal,
                                            .matches = FractalMatches,
                                            .declare = DeclareFractal,
                                            .emit = EmitFractal,
                                            .bind = BindFractal};
const ProceduralShapeCode kCellsShapeCode{.store = StoreCells,
                                          .matches = NoiseSolidMatches,
                                          .declare = DeclareCells,
                                          .emit = EmitCells,
                                          .bind = BindCells};

} // namespace Halvenmark::Fwd
