/*
 * Turns the active nodes of a scene graph into HLSL text for a signed distance function, compiles
 * that text in front of a template shader and later feeds the nodes' values into the result.
 * Generation walks the nodes depth first and leaves one table entry per emitted node, in the order
 * of the walk. A second walk, which has to take the same decisions, compares graph and table and
 * so tells whether the text still fits. A frame therefore asks for a rebuild first, compiles when
 * told to, and binds last, because binding follows node pointers held in the table.
 */
#include "Fwd/Meshing/GeneratedProceduralShader.h"

#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <string_view>

#include "Core/Math/Matrix.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/Code/ProceduralShapeCode.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingDummyNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

namespace {

// GeneratorKind tests types by divisibility: a node is of a type when its type id divides evenly
// by that type's prime. The result for this prime decides which rows a node may match, and with it
// whether later casts to MeshingBaseNode are valid.
constexpr uint32_t kMeshingBasePrime = MeshingBaseNode::m_nodeTypeId;
constexpr uint32_t kDummyPrime = MeshingDummyNode::m_nodeTypeId;

// One step above the float nearest 1/sqrt(3): a point on the diagonal at
// unit distance from the origin, whose image measures a uniform scale.
constexpr float kUnitDiagonal = 0.57735032f;

using KindCounter = int32_t GeneratedProceduralShader::*;

// What the generator knows of a kind: how it is recognised, its family's
// prefix and counter, and whether its entry precedes its code (operators,
// whose children's entries must follow theirs). Whether the kind's code
// exists in this build is for its code table to say (IsKindGenerated).
struct KindRow
{
    int32_t kind;
    uint32_t prime;
    // Takes one %d, filled with the counter's value before the counter moves on. The finished
    // prefix goes to the kind's declare hook.
    const char* prefix;
    // A pointer to member, so rows can share a counter. kProceduralFractal and kProceduralCells
    // both use m_fractalCount: a fractal followed by cells gives Fractal0 and Cells1, not Cells0.
    KindCounter counter;
    bool entryBefore;
};

// In the generator's order of type tests.
const KindRow kKindRows[] = {
    {kProceduralDummy, kDummyPrime, "Dummy%d", &GeneratedProceduralShader::m_nodeCount, true},
    {kProceduralRepeat, 521, "Dummy%d", &GeneratedProceduralShader::m_nodeCount, true},
    {kProceduralMirror, 2113, "Dummy%d", &GeneratedProceduralShader::m_nodeCount, true},
    {kProceduralSphericalInversion, 2221, "Dummy%d", &GeneratedProceduralShader::m_nodeCount, true},
    {kProceduralFluid, 691, "Fluid%d", &GeneratedProceduralShader::m_nodeCount, true},
    {kProceduralFbm, 709, "Fbm%d", &GeneratedProceduralShader::m_nodeCount, true},
    {kProceduralOnion, 2357, "Onion%d", &GeneratedProceduralShader::m_nodeCount, true},
    {kProceduralPyroclastic, 1787, "Pyro%d", &GeneratedProceduralShader::m_nodeCount, true},
    {kProceduralEditable, 719, "Editable%d", &GeneratedProceduralShader::m_nodeCount, true},
    {kProceduralCloner, 547, "Cloner%d", &GeneratedProceduralShader::m_nodeCount, true},
    {kProceduralPrimitive, 479, "Primitive%d", &GeneratedProceduralShader::m_primitiveCount, false},
    {kProceduralFractal, 457, "Fractal%d", &GeneratedProceduralShader::m_fractalCount, false},
    {kProceduralCells, 2287, "Cells%d", &GeneratedProceduralShader::m_fractalCount, false},
    {kProceduralHeightMap, 461, "Heightmap%d", &GeneratedProceduralShader::m_heightmapCount, false},
    {kProceduralObject, 463, "SDF%d", &GeneratedProceduralShader::m_sdfCount, false},
    {kProceduralReactionDiffusion, 2251, "ReactionDiffusion%d", &GeneratedProceduralShader::m_sdfCount, false},
    {kProceduralMelt, 2273, "Melt%d", &GeneratedProceduralShader::m_sdfCount, false},
    {kProceduralParticle, 467, "Particle%d", &GeneratedProceduralShader::m_particleCount, false},
    {kProceduralParticleSphere, 683, "Particle%d", &GeneratedProceduralShader::m_particleCount, false},
    {kProceduralVoronoi, 613, "Voronoi%d", &GeneratedProceduralShader::m_voronoiCount, false},
    {kProceduralTextureMap, 727, "TextureNode%d", &GeneratedProceduralShader::m_heightmapCount, false},
    {kProceduralField, 2137, "Field%d", &GeneratedProceduralShader::m_fractalCount, false},
};

// Null for a kind without a row, which EmitNodeList takes as a node to pass over.
const KindRow* FindKindRow(int32_t kind)
{
    for (const KindRow& row : kKindRows)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

MeshingBaseNode* AsMeshingNode(Scenegraph::BaseNode* node)
{
    // The cast is reached only after the type test, so a null node and a node outside the meshing
    // family both give null.
    return node && node->IsAKindOf(kMeshingBasePrime) ? static_cast<MeshingBaseNode*>(node) : nullptr;
}

// A node whose data is missing (a particle node without particles) is passed
// over by the generator and the layout test alike. Shape kinds are always of
// the meshing family.
bool LacksWhatItsCodeReads(const ProceduralShapeCode* shape, Scenegraph::BaseNode& node)
{
    // The shape test comes first and guards the cast: a kind without shape code, such as the
    // group, ends here before its node is treated as a MeshingBaseNode. A shape without a present
    // hook lacks nothing.
    return shape && shape->present && !shape->present(static_cast<MeshingBaseNode&>(node));
}

// A kind whose text reads the generator's settings writes through its own
// hook; every other kind through `emit`.
void EmitProceduralShapeBlock(const ProceduralShapeCode& shape, const GeneratedProceduralShader& generator,
                              const MeshingBaseNode& node, const ProceduralParamEntry& entry, std::string& code)
{
    if (shape.emitWithGenerator)
        shape.emitWithGenerator(generator, node, entry, code);
    else
        shape.emit(node, entry, code);
}

bool IsActiveNode(const Scenegraph::BaseNode* node)
{
    return node && node->HasActiveFlag();
}

// Kinds whose combine step takes the node's CSG mode; the others replace
// nothing and always store 0.
bool KindCombines(int32_t kind)
{
    // Generation stores a mode and the layout test predicts it, both through this switch. A kind
    // added to the table combines unless it is listed here.
    switch (kind)
    {
    case kProceduralFbm:
    case kProceduralOnion:
    case kProceduralPyroclastic:
    case kProceduralEditable:
    case kProceduralTextureMap:
        return false;
    default:
        return true;
    }
}

bool TextEqualNoCase(const std::string& a, const std::string& b)
{
    // Beyond saving work, the equal lengths keep b[i] in range in the loop below.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // std::tolower is undefined for negative values other than EOF, and a plain char above 127
        // may be negative, hence the unsigned copies.
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y && std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

// The caller supplies the end of the block through `closing`, which lets a sampler add further
// states before its brace, as the border sampler does with BorderColor.
void AppendSampler(std::string& out, const char* name, const char* filter, const char* u, const char* v,
                   const char* w, const char* closing)
{
    out += "sampler ";
    out += name;
    out += " \n { \n    Filter = ";
    out += filter;
    out += ";\n    AddressU = ";
    out += u;
    out += ";\n    AddressV = ";
    out += v;
    out += ";\n    AddressW = ";
    out += w;
    out += ";\n";
    out += closing;
}

void AppendFixedFunctions(std::string& out)
{
    const char* kPlainClose = "    };\n";
    AppendSampler(out, "PointFilterWrapSampler", "Min_Mag_Mip_Point", "Wrap", "Wrap", "Wrap", kPlainClose);
    AppendSampler(out, "LinearFilterSampler", "Min_Mag_Linear_Mip_Point", "Clamp", "Clamp", "Clamp", kPlainClose);
    AppendSampler(out, "LinearFilterWrapSampler", "Min_Mag_Linear_Mip_Point", "Wrap", "Wrap", "Wrap", kPlainClose);
    AppendSampler(out, "TextureMapLinearWrapSampler", "Min_Mag_Mip_Linear", "Wrap", "Wrap", "Clamp", kPlainClose);
    AppendSampler(out, "ParticleDistanceFieldSampler", "Min_Mag_Linear_Mip_Point", "Clamp", "Clamp", "Clamp",
                  kPlainClose);
    // A sample outside a volume reads 1000: far outside every surface.
    AppendSampler(out, "BorderLinearFilterSampler", "Min_Mag_Linear_Mip_Point", "Border", "Border", "Border",
                  "  BorderColor = float4(1000.0f,1000.0f,1000.0f,1000.0f);  };\n");
    // A modulo whose result takes the divisor's sign.
    for (const char* type : {"float", "float2", "float3", "float4"})
    {
        // Each pass writes one overload. GLSLMod(-1, 3) is -1 - 3 * floor(-1/3) = -1 + 3 = 2,
        // where HLSL's own fmod gives -1; this keeps a repeating pattern continuous across zero.
        out += type;
        out += " GLSLMod(";
        out += type;
        out += " a, ";
        out += type;
        out += " b) {  return a - b * floor(a/b); }\n";
    }
    // posLife carries a sum of positions in xyz and its weight in w, so xyz / w is the average
    // position; the test on w keeps an empty cell from dividing by zero. The density falls to 0 at
    // a distance of 1 / invParticleSize. With invParticleSize 0.5, distance 1 and w 2 it is (1 -
    // 0.25)^3 * 2 = 0.84375. The position is returned multiplied by the density, so results can be
    // summed and divided again.
    out += "float4 EvaluateParticleCellDensity(float4 posLife, float3 gridWorldPos, float invParticleSize)\n"
           " {\n"
           " \tif(posLife.w > 0)\n"
           " \t{\n"
           " \t\tfloat3 avgPos = posLife.xyz / posLife.w;\n"
           " \t\tfloat3 d = gridWorldPos - avgPos;\n"
           " \t\tfloat dsqr = dot(d,d);\n"
           " \t\tfloat density = saturate(1.0f - (dsqr * (invParticleSize*invParticleSize)));\n"
           " \t\tdensity = density*density*density;\n"
           " \t\tdensity *= posLife.w;\n"
           " \t\treturn float4(avgPos * density, density);\n"
           " \t}\n"
           " \telse\n"
           "  \t{\n"
           " \t\treturn 0.0f;\n"
           " \t}\n"
           " }\n";
}

// Whether a kind's code can be written in this build. A kind without it is
// passed over by the generator and the layout test alike, so the two never
// disagree about it.
bool IsKindGenerated(int32_t kind)
{
    // Operators are looked up first here, as in the other functions that choose between the two
    // code tables. Both hooks are required because EmitNodeList calls them without testing them.
    if (const ProceduralOperatorCode* op = FindOperatorCode(kind))
        return op->declare && op->emit;
    return IsGenerated(FindShapeCode(kind));
}

// Whether the entry still holds the kind's own words of the node, beyond
// kind, node and CSG mode.
bool KindStillMatches(int32_t kind, const ProceduralOperatorCode* op, Scenegraph::BaseNode& node,
                      const ProceduralParamEntry& entry)
{
    // A missing matches hook means the kind has nothing more to compare, so the entry counts as
    // matching.
    if (op)
        return !op->matches || op->matches(node, entry);
    // Every other kind is of the meshing family.
    const ProceduralShapeCode* shape = FindShapeCode(kind);
    return !shape || !shape->matches || shape->matches(static_cast<const MeshingBaseNode&>(node), entry);
}

// The CSG mode a node of the kind combines with when it does not replace.
int32_t OwnCsgMode(int32_t kind, Scenegraph::BaseNode& node)
{
    // The operator's csgMode hook is called untested, so an operator kind that combines has to
    // supply one. A shape may leave it out and then takes the mode stored on its node.
    if (const ProceduralOperatorCode* op = FindOperatorCode(kind))
        return op->csgMode(node);
    // Every other kind is of the meshing family.
    const MeshingBaseNode& meshing = static_cast<const MeshingBaseNode&>(node);
    const ProceduralShapeCode* shape = FindShapeCode(kind);
    return shape && shape->csgMode ? shape->csgMode(meshing) : meshing.m_csgMode;
}
} // namespace

GeneratedProceduralShader::GeneratedProceduralShader() = default;

GeneratedProceduralShader::~GeneratedProceduralShader()
{
    // ScratchList allocates these lists with new and the vector holds plain pointers, so they have
    // to be deleted by hand.
    for (NodeList* list : m_scratch)
        delete list;
}

// Gives null for missing or empty text and for text that fails to preprocess, so a caller has to
// test the result before using it as a template.
Core::Ref<BaseShader> GeneratedProceduralShader::CreateTemplate(const char* name, const char* text)
{
    if (!text || !*text)
        return nullptr;
    Core::Ref<BaseShader> shader = Core::MakeRefAdopted(new BaseShader());
    ShaderInclude includes;
    // Checked once here; the text is compiled only behind generated code.
    if (!shader->Preprocess(name ? name : kEffectName, text, std::strlen(text) + 1, &includes, nullptr))
        return nullptr;
    return shader;
}

D3D11::SharedRef<BaseShader> GeneratedProceduralShader::SharedTemplate(std::string_view key, const char* name,
                                                                     const char* text)
{
    // Without render services there is no place to share from, and the result is an empty
    // reference rather than a private template.
    RenderServices* services = RenderServices::Current();
    if (!services)
        return {};
    return services->Shared<BaseShader>(key, [&]() -> BaseShader* {
        Core::Ref<BaseShader> shader = CreateTemplate(name, text);
        // Detach gives up the local reference without releasing it, so the shader outlives the
        // lambda and passes to the sharing code. A failed template is passed on as null.
        return shader ? shader.Detach() : nullptr;
    });
}

const std::string& GeneratedProceduralShader::GetSourceText() const
{
    // Static, so that the returned reference has something lasting to refer to while there is no
    // shader.
    static const std::string kEmpty;
    return m_shader ? m_shader->GetSourceText() : kEmpty;
}

const std::vector<uint8_t>* GeneratedProceduralShader::GetCompiledBytes() const
{
    return m_shader ? m_shader->GetCompiledEffect() : nullptr;
}

// ---------------------------------------------------------------------------
// Generation

int32_t GeneratedProceduralShader::GeneratorKind(Scenegraph::BaseNode* node)
{
    // One type word answers the tests, as IsAKindOf would one by one. Every
    // kind but the group is of the meshing family.
    const uint32_t typeId = node->GetNodeTypeId();
    // Computed once, since the loop needs it for every row it tries.
    const bool meshing = typeId % kMeshingBasePrime == 0;
    for (const KindRow& row : kKindRows)
    {
        // The first half keeps a node outside the meshing family from matching anything but the
        // dummy row, even if its id happens to divide by another row's prime. The node itself must
        // not be null, as its type id is read above without a test.
        if ((!meshing && row.prime != kDummyPrime) || typeId % row.prime != 0)
            continue;
        // The first matching row decides. A type id divisible by both 521 and 479 is a
        // kProceduralRepeat, because that row stands earlier. If that kind has no code in the
        // build the answer is -1, and later rows are not tried.
        return IsKindGenerated(row.kind) ? row.kind : -1;
    }
    return -1;
}

void GeneratedProceduralShader::GatherActiveChildren(Scenegraph::BaseNode* node, NodeList& out) const
{
    // Cleared before the null test, so a null node yields an empty list and a reused scratch list
    // keeps nothing from its last use. The children keep their graph order, which fixes the order
    // of table entries.
    out.Clear();
    if (!node)
        return;
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = node->GetChild(i);
        if (IsActiveNode(child))
            out.Add(child);
    }
}

void GeneratedProceduralShader::GenerateShaderCode(std::string& text, const NodeList& nodes, bool octree,
                                                   bool worldSpaceInput)
{
    // Counters and table restart together, so the same nodes lead to the same prefixes and the
    // same text. Compile depends on that when it compares the new text with the shader it already
    // has.
    m_params.Clear();
    m_sdfCount = m_primitiveCount = m_fractalCount = m_heightmapCount = 0;
    m_nodeCount = m_particleCount = m_voronoiCount = 0;
    m_worldSpaceInput = worldSpaceInput ? 1 : 0;
    m_declarations.clear();

    // The function is built in a string of its own because emitting its body also produces
    // m_declarations, and those have to stand before it in the finished text.
    m_functionText = "float EvaluateDistanceFieldLinear(float3 originalInputPos, inout float4 closestObjectColour, "
                     "inout float2 closestObjectUv)\n{\n";
    if (worldSpaceInput)
    {
        // World-space input is used as it comes, and the particle position is derived through
        // ParticleGridTransform. In the other branch the input runs from -1 to 1 across the grid
        // and is mapped to 0 to 1 first: -1 gives 0, 0 gives 0.5 and 1 gives 1. That value serves
        // directly as the particle position.
        m_functionText += "\tfloat3 pos = originalInputPos.xyz;\n";
        m_functionText +=
            "\tfloat3 particleSamplePos = mul(float4(originalInputPos.xyz,1.0f),ParticleGridTransform).xyz;\n";
    }
    else
    {
        m_functionText += "\tfloat3 pos = mul(float4(originalInputPos.xyz* 0.5 + 0.5,1.0f),GridToWorldTransform).xyz;\n";
        m_functionText += "\tfloat3 particleSamplePos = originalInputPos* 0.5 + 0.5; \n";
    }
    // With no node emitted the function returns this starting distance, which reads as far from
    // any surface. closestObjectDistance starts at 10000, so the colour stays white until a
    // coloured node comes nearer than that.
    m_functionText += "\tfloat sdfValue = 1000000.0f;\n"
                      "\tclosestObjectColour = float4(1.0f,1.0f,1.0f,1.0f);\n"
                      "\tclosestObjectUv = float2(0.0f,0.0f);\n"
                      "\tfloat closestObjectDistance = 10000.0f;\n";
    std::string body;
    // Passing false for firstChild is enough here: the table is empty at this point, and
    // EmitNodeList lets the first node replace sdfValue for that reason too.
    EmitNodeList(nodes, body, false, octree);
    m_functionText += body;
    m_functionText += "\treturn sdfValue;\n}\n";

    for (const char* header : {"FastBicubicFilter.h", "FastPerlinShader.h", "SimplexNoise.h", "QuaternionFunctions.h",
                               "ShaderRandom.h", "WorleyNoiseShader.h"})
    {
        text += "#include \"";
        text += header;
        text += "\"\n";
    }
    text += "#define USE_GENERATED_SHADER\n";
    if (octree)
        text += "#define OCTREE_FUNCTIONS_ENABLED\n";
    text += "float DistanceScale : DISTANCESCALE;\n"
            "uint OctreeLevelOffsetFromLeaf : OCTREELEVELOFFSETFROMLEAF;\n"
            "float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;\n"
            "float4x4 ParticleGridTransform : PARTICLEGRIDTRANSFORM;\n";
    // HLSL needs a name declared before its use, which sets the order here: declarations, shared
    // functions, then the distance function that uses both.
    text += m_declarations;
    AppendFixedFunctions(text);
    text += m_functionText;
    // Shorter overloads for callers that need no texture coordinates or no colour. They call the
    // full version and so have to follow it.
    text += "float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour)\n{\n"
            "\t\tfloat2 uv;\n"
            "\t\treturn EvaluateDistanceFieldLinear(pos, closestObjectColour, uv);\n}\n";
    text += "float EvaluateDistanceFieldLinear(float3 pos)\n{\n"
            "\t\tfloat4 col;\n"
            "\t\treturn EvaluateDistanceFieldLinear(pos, col);\n}\n";
    // The fresh table describes the nodes as they are now.
    m_tableConfirmed = true;
    // The cached parameters are indexed by table entry, so a new table makes them stale even when
    // Compile goes on to keep the old shader.
    m_slotParamsValid = false;
}

// Appends the text of a node's active children to `code`, and nothing for a null node. With
// firstChild set, the first child emitted replaces sdfValue instead of combining with it; the
// layout walk expects the same of an operator's first pass over its children.
void GeneratedProceduralShader::EmitChildren(Scenegraph::BaseNode* node, std::string& code, bool firstChild,
                                             bool octree)
{
    if (!node)
        return;
    NodeList children;
    GatherActiveChildren(node, children);
    EmitNodeList(children, code, firstChild, octree);
}

// The tests that pass over a node here, and the order in which entries are added, are mirrored in
// LayoutWalk. A change to one without the other makes the layout test report a change on every
// call, or miss a real one.
void GeneratedProceduralShader::EmitNodeList(const NodeList& nodes, std::string& code, bool firstChild, bool octree)
{
    for (int32_t i = 0; i < nodes.GetCount(); ++i)
    {
        Scenegraph::BaseNode* node = nodes[i];
        if (!IsActiveNode(node))
            continue;
        const int32_t kind = GeneratorKind(node);
        const KindRow* row = kind >= 0 ? FindKindRow(kind) : nullptr;
        if (!row)
            continue;
        // Null for the group, the one kind outside the meshing family.
        MeshingBaseNode* meshing = AsMeshingNode(node);
        const ProceduralOperatorCode* op = FindOperatorCode(kind);
        // The operator table wins, so at most one of op and shape is set. If op is null,
        // GeneratorKind has already made sure through IsKindGenerated that there is shape code to
        // call.
        const ProceduralShapeCode* shape = op ? nullptr : FindShapeCode(kind);
        if (LacksWhatItsCodeReads(shape, *node))
            continue;

        ProceduralParamEntry entry;
        entry.m_kind = kind;
        entry.m_node = node;
        if (meshing)
        {
            entry.m_alwaysEnabled = meshing->m_alwaysEnabled;
            // Copied for any meshing node, whatever its mode; EmitCombine pastes it in for mode 6.
            entry.m_names[ProceduralParamEntry::kCustomCodeSlot] = meshing->m_customCsgCode;
        }
        if (op && op->store)
            op->store(*node, entry);
        if (shape && shape->store)
            shape->store(*meshing, entry);
        // The first node has nothing to combine with, so it stores 0 whatever its own mode is.
        // Given three active combining nodes at the root, the first stores 0 and the other two
        // store their own modes.
        const bool replaces = m_params.GetCount() == 0 || firstChild;
        entry.m_csgMode = KindCombines(kind) && !replaces ? OwnCsgMode(kind, *node) : 0;

        // A reference into this object, so the increments below advance the count shared by the
        // whole family.
        int32_t& counter = this->*(row->counter);
        const std::string prefix = ProceduralCode::Format(row->prefix, counter);
        if (op)
        {
            // declare runs before Add so that anything it puts into the entry is also in the copy
            // the table receives.
            op->declare(entry, prefix, counter, m_declarations);
            // The children's entries follow; the block reads the copy.
            m_params.Add(entry);
            // Has to precede emit, since children may use the same counter. A repeat numbered 0
            // becomes Dummy0, and an onion beneath it then becomes Onion1.
            ++counter;
            op->emit(*this, *node, entry, code, octree);
        }
        else
        {
            shape->declare(*meshing, entry, prefix, counter, m_declarations);
            if (row->entryBefore)
            {
                m_params.Add(entry);
                ++counter;
                EmitProceduralShapeBlock(*shape, *this, *meshing, entry, code);
            }
            else
            {
                EmitProceduralShapeBlock(*shape, *this, *meshing, entry, code);
                m_params.Add(entry);
                ++counter;
            }
        }
        // Reached only for nodes that were emitted. One passed over above leaves the flag set, so
        // the next node in the list becomes the one that replaces.
        firstChild = false;
    }
}

// Returns the closing statements of a node's block. They expect `dist`, `sdfValue`,
// `closestObjectColour` and `closestObjectDistance` to be in scope in the shader text around them.
std::string GeneratedProceduralShader::EmitCombine(const ProceduralParamEntry& entry, const char* colourFactor,
                                                   bool colour)
{
    std::string out;
    const std::string& colourName = entry.m_names[ProceduralParamEntry::kColourSlot];
    if (colour)
    {
        // The colour goes to the node with the smallest dist so far, independent of the CSG mode,
        // so a subtracting node can also set it. Without a colourFactor the colour is used
        // unscaled.
        out += "\t\tif((dist) < (closestObjectDistance)) { \n\t\t\t\tclosestObjectColour = ";
        out += colourName;
        if (colourFactor)
        {
            out += " * ";
            out += colourFactor;
        }
        out += "; closestObjectDistance = dist;\n }\n";
    }
    // Points into the entry's own string, so it is valid for this call. It holds the name of a
    // shader variable, not a number: weights can change without new text.
    const char* w = entry.m_names[ProceduralParamEntry::kBlendWeightSlot].c_str();
    switch (entry.m_csgMode)
    {
    // Replaces whatever was there. This is the mode of a first node and of the kinds that
    // KindCombines rejects.
    case 0:
        out += "\t\tsdfValue = dist;\n";
        break;
    case 1:
        out += "\t\tsdfValue = min(sdfValue, dist);\n";
        break;
    case 2:
        out += "\t\tsdfValue = max(sdfValue, dist);\n";
        break;
    // Negating dist swaps inside and outside, which cuts the node away. A point with sdfValue -1
    // and dist -0.5 gets max(-1, 0.5) = 0.5 and is now outside.
    case 3:
        out += "\t\tsdfValue = max(sdfValue, -dist);\n";
        break;
    // Weight 0 keeps the old distance, and weight 1 gives the new one.
    case 4:
        out += ProceduralCode::Format("\t\tsdfValue = lerp(sdfValue, dist, %s);\n", w);
        break;
    // olds has to be taken before the second statement changes sdfValue. With weight 0.5, sdfValue
    // 1 and dist 0.5, olds is 1 + 0.5 * 0.15 * 1.5 = 1.1125, the second line adds min(0.15, 0) =
    // 0, and the result is min(1.1125, 0.75) = 0.75. The braces keep the local name from clashing
    // with the next node's.
    case 5:
        out += "\t\t{\n";
        out += ProceduralCode::Format("\t\tfloat olds = sdfValue + %s * 0.15f * max(-(dist-2.0f), 0.0f);\n", w);
        out += ProceduralCode::Format("\t\tsdfValue += min(dist - %s * 0.7f, 0.0f);\n", w);
        out += ProceduralCode::Format("\t\tsdfValue = min(olds, lerp(sdfValue, dist, %s));\n", w);
        out += "\t\t}\n";
        break;
    // The node's own code is pasted in as it stands. It can read blendWeight and has to assign
    // sdfValue itself, as nothing is added after it.
    case 6:
        out += "\t\t{\n";
        out += ProceduralCode::Format("\t\tfloat blendWeight = %s;\n", w);
        out += entry.m_names[ProceduralParamEntry::kCustomCodeSlot];
        out += "\t\t}\n";
        break;
    // A smooth union. Where the two distances differ by b or more, h is 0 or 1 and the result is
    // the plain minimum. With weight 1, b is 0.2; if both distances are 0.1, h is 0.5 and the
    // result is 0.1 - 0.2 * 0.25 = 0.05, so the surface swells at the seam.
    case 7:
        out += "{\n";
        out += ProceduralCode::Format("\t\tfloat b = %s * 0.2f;\n", w);
        out += "\t\tfloat h = saturate( 0.5+0.5*(dist-sdfValue) / b );\n"
               "\t\tsdfValue = lerp(dist, sdfValue, h) - b * h * (1.0f-h);\n"
               "}\n";
        break;
    // A smooth subtraction: the blend of mode 7 applied to dist and -sdfValue, then negated. With
    // weight 1, dist 0.1 and sdfValue -0.1 it gives -(0.1 - 0.05) = -0.05, where mode 3 would give
    // -0.1.
    case 8:
        out += "{\n";
        out += ProceduralCode::Format("\t\tfloat b = %s * 0.2f;\n", w);
        out += "\t\tfloat h = saturate( 0.5+0.5*(dist+sdfValue) / b );\n"
               "\t\tsdfValue = -(lerp(dist, -sdfValue, h) - b * h * (1.0f-h));\n"
               "}\n";
        break;
    // Uses the node as a displacement whose reach is limited by the weight: with weight 0.3, a
    // dist of 2 adds 0.3 and a dist of -0.1 adds -0.1.
    case 9: {
        char buffer[512];
        std::snprintf(buffer, sizeof(buffer), "\t\tsdfValue = sdfValue + clamp(dist, -%s, %s);\n", w, w);
        out += buffer;
        break;
    }
    // An unknown mode leaves sdfValue as it was, though the colour step above may already have
    // been written.
    default:
        break;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Compilation

void GeneratedProceduralShader::Compile(BaseShader* templateShader, const NodeList& nodes, bool octree,
                                        bool worldSpaceInput)
{
    // A null template leaves shader, table and composed text untouched.
    if (!templateShader)
        return;
    m_composed.clear();
    m_composed += "float CurrentTime : CURRENTTIME;\n";
    // Runs even if the shader turns out to be kept, because the table must describe the current
    // nodes for BindParams. The template follows the generated text so that it can call the
    // functions defined there.
    GenerateShaderCode(m_composed, nodes, octree, worldSpaceInput);
    m_composed += templateShader->GetSourceText();
    // Set ahead of the early return: NeedsRebuild compares this pointer, and with the old one left
    // in place it would go on asking for a rebuild.
    m_templateShader = templateShader;
    if (m_shader && TextEqualNoCase(m_shader->GetSourceText(), m_composed))
        return;

    // Takes the old shader's place before the outcome is known. After a failed compile m_shader
    // holds the new object, not the previous one.
    m_shader = Core::MakeRefAdopted(new BaseShader());
    m_slotParamsValid = false;
    // The text carries the project's own code (custom combine code, editable
    // nodes): a compiler fault on it must be a failed compile, not the end of
    // the show.
    m_shader->SetSourceFromOutside(true);
    // Counts attempts, failed ones included; a kept shader does not count.
    ++m_compileCount;
    ShaderInclude includes;
    if (m_shader->Preprocess(kEffectName, m_composed.c_str(), m_composed.size() + 1, &includes, nullptr))
    {
        const std::string& preprocessed = m_shader->GetPreprocessedSource();
        (void)m_shader->Compile(kEffectName, preprocessed.data(), preprocessed.size(), 0);
    }
}

void GeneratedProceduralShader::CompileForInput(BaseShader* templateShader, Scenegraph::BaseNode* graphRoot,
                                                bool octree, bool worldSpaceInput)
{
    // Only the root's children are generated, not the root itself. ConfirmLayout walks the same
    // way, so a table built here is to be tested with NeedsRebuild, and one built by Compile from
    // a list with NeedsRebuildForList.
    NodeList nodes;
    GatherActiveChildren(graphRoot, nodes);
    Compile(templateShader, nodes, octree, worldSpaceInput);
}

bool GeneratedProceduralShader::LoadCompiled(const char* sourceText, const void* bytes, uint32_t byteCount)
{
    if (!sourceText)
        return false;
    // The same text is already in place, so the bytes are not looked at and the call succeeds
    // without touching the table's state.
    if (m_shader && TextEqualNoCase(m_shader->GetSourceText(), sourceText))
        return true;
    // Built in a local first, so missing or rejected bytes leave the current shader in use.
    Core::Ref<BaseShader> shader = Core::MakeRefAdopted(new BaseShader());
    if (!bytes || byteCount == 0 || !shader->Create(bytes, byteCount, 0))
        return false;
    // Compile compares this text with what it generates. If they match, the loaded shader is kept
    // and no compilation takes place.
    shader->SetSourceText(sourceText);
    // The text came with the project: should the shader ever be compiled
    // again from it, that runs in the compiler's child process like any
    // other outside input.
    shader->SetSourceFromOutside(true);
    m_shader = shader;
    m_slotParamsValid = false;
    // The table is not touched, and the next layout test must not confirm
    // it: NeedsRebuild answers true until Compile has regenerated it.
    m_tableConfirmed = false;
    return true;
}

// ---------------------------------------------------------------------------
// Layout test

GeneratedProceduralShader::NodeList& GeneratedProceduralShader::ScratchList(int32_t depth)
{
    // One list per depth, created on demand and reused by later walks. The vector stores pointers
    // because a walk holds a reference to its list while deeper levels make the vector grow; lists
    // stored by value would move.
    while (static_cast<int32_t>(m_scratch.size()) <= depth)
        m_scratch.push_back(new NodeList());
    return *m_scratch[static_cast<size_t>(depth)];
}

// True means a mismatch was found. Entries left over at the end are not reported here, so the
// caller has to compare the cursor with the table's count afterwards.
bool GeneratedProceduralShader::HasLayoutChanged(const NodeList& nodes, int32_t& cursor, bool first)
{
    return LayoutWalk(nodes, cursor, first, 0);
}

bool GeneratedProceduralShader::HasLayoutChangedForInput(Scenegraph::BaseNode* node, int32_t& cursor, bool first)
{
    return LayoutWalkChildren(node, cursor, first, 0);
}

bool GeneratedProceduralShader::LayoutWalkChildren(Scenegraph::BaseNode* node, int32_t& cursor, bool first,
                                                   int32_t depth)
{
    NodeList& children = ScratchList(depth);
    GatherActiveChildren(node, children);
    // The list at this depth is still being read during the walk, so the levels below must use
    // depth + 1 or they would overwrite it.
    return LayoutWalk(children, cursor, first, depth + 1);
}

bool GeneratedProceduralShader::LayoutWalk(const NodeList& nodes, int32_t& cursor, bool first, int32_t depth)
{
    for (int32_t i = 0; i < nodes.GetCount(); ++i)
    {
        Scenegraph::BaseNode* node = nodes[i];
        if (!IsActiveNode(node))
            continue;
        // Kinds the generator passes over consume no entry and leave the
        // first flag as it is, exactly as in generation.
        const int32_t kind = GeneratorKind(node);
        if (kind < 0)
            continue;
        if (LacksWhatItsCodeReads(FindShapeCode(kind), *node))
            continue;
        // The graph has more nodes to emit than the table has entries, as after adding a node at
        // the end.
        if (cursor >= m_params.GetCount())
            return true;
        const ProceduralParamEntry& entry = m_params[cursor];
        // The stored pointer is compared and not followed, so this test also works when the
        // entry's node no longer exists.
        if (entry.m_kind != kind || entry.m_node != node)
            return true;
        // The mode is written into the shader text as statements, so changing it calls for new
        // text, unlike a change of weight. The rule for the first node has to match `replaces` in
        // EmitNodeList.
        const int32_t expectedMode = first || !KindCombines(kind) ? 0 : OwnCsgMode(kind, *node);
        if (entry.m_csgMode != expectedMode)
            return true;
        const ProceduralOperatorCode* op = FindOperatorCode(kind);
        if (!KindStillMatches(kind, op, *node, entry))
            return true;
        // Advanced before the children are walked, since an operator's entry precedes theirs in
        // the table.
        ++cursor;
        // The children are walked as often as the code holds them, the
        // first time as the first of their list.
        for (int32_t pass = 0; op && pass < op->childPasses; ++pass)
            if (LayoutWalkChildren(node, cursor, pass == 0, depth))
                return true;
        // Cleared after every node the generator emits, the group included,
        // as the generator clears it.
        first = false;
    }
    return false;
}

bool GeneratedProceduralShader::NeedsRebuild(BaseShader* templateShader, Scenegraph::BaseNode* graphRoot)
{
    // Evaluated on its own line so that it runs even when the shader is missing or the template
    // differs; inside the condition it could be skipped, and m_tableConfirmed would keep an older
    // answer.
    const bool matches = ConfirmLayout(graphRoot);
    return !m_shader || m_templateShader != templateShader || !matches;
}

bool GeneratedProceduralShader::ConfirmLayout(Scenegraph::BaseNode* graphRoot)
{
    int32_t cursor = 0;
    // The count test catches nodes removed from the end. With three entries and two nodes left,
    // the walk finds no mismatch but stops at cursor 2, and 2 is not 3.
    m_tableConfirmed = !HasLayoutChangedForInput(graphRoot, cursor, true) && cursor == m_params.GetCount();
    return m_tableConfirmed;
}

bool GeneratedProceduralShader::NeedsRebuildForList(BaseShader* templateShader, const NodeList& nodes)
{
    // Kept apart from the condition for the same reason as in NeedsRebuild.
    const bool matches = ConfirmListLayout(nodes);
    return !m_shader || m_templateShader != templateShader || !matches;
}

bool GeneratedProceduralShader::ConfirmListLayout(const NodeList& nodes)
{
    int32_t cursor = 0;
    m_tableConfirmed = !HasLayoutChanged(nodes, cursor, true) && cursor == m_params.GetCount();
    return m_tableConfirmed;
}

// ---------------------------------------------------------------------------
// Binding

float GeneratedProceduralShader::UniformScale(const Core::Matrix& m)
{
    Core::Vector3 a, b;
    Core::Vector3TransformPoint(a, Core::Vector3(kUnitDiagonal, kUnitDiagonal, kUnitDiagonal), m);
    // Subtracting the image of the origin removes the translation. For a scale of 2 and a shift of
    // 5 along x, the points are about (6.155, 1.155, 1.155) and (5, 0, 0), which lie 2 apart.
    // Unequal scales give their root mean square: 1, 2 and 3 without shear give about 2.16.
    Core::Vector3TransformPoint(b, Core::Vector3(0.0f, 0.0f, 0.0f), m);
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Core::Vector4 GeneratedProceduralShader::AxisScale(const Core::Matrix& m)
{
    Core::Vector3 axes[3];
    Core::Vector3TransformNormal(axes[0], Core::Vector3(1.0f, 0.0f, 0.0f), m);
    Core::Vector3TransformNormal(axes[1], Core::Vector3(0.0f, 1.0f, 0.0f), m);
    Core::Vector3TransformNormal(axes[2], Core::Vector3(0.0f, 0.0f, 1.0f), m);
    const auto length = [](const Core::Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
    // x, y and z are the lengths of the transformed unit axes and w is the single measure along
    // the diagonal, so scales of 1, 2 and 3 without shear give about (1, 2, 3, 2.16).
    return Core::Vector4(length(axes[0]), length(axes[1]), length(axes[2]), UniformScale(m));
}

bool GeneratedProceduralShader::InRange(const Scenegraph::BaseNode& node, float frameTime)
{
    return Scenegraph::IsInWindowAt(node, frameTime);
}

D3D11::ShaderParam* GeneratedProceduralShader::SlotParam(BaseShader& shader, int32_t entry, int32_t slot)
{
    // The cache belongs to m_shader alone. Another shader has its own parameters, so it is asked
    // by name on each call. In both cases a null result means the slot has no parameter.
    if (&shader != m_shader.Get())
    {
        const std::string& name = m_params[entry].m_names[slot];
        return name.empty() ? nullptr : shader.GetParamByName(name);
    }
    if (!m_slotParamsValid)
    {
        // Filled for the whole table at once, on the first request after the table or the shader
        // has changed.
        m_slotParams.resize(static_cast<size_t>(m_params.GetCount()));
        for (int32_t i = 0; i < m_params.GetCount(); ++i)
            for (int32_t n = 0; n < ProceduralParamEntry::kNameSlots; ++n)
            {
                const std::string& name = m_params[i].m_names[n];
                // The two code slots hold shader text rather than a variable's name, so they are
                // not looked up.
                m_slotParams[static_cast<size_t>(i)][static_cast<size_t>(n)] =
                    name.empty() || n == ProceduralParamEntry::kCustomCodeSlot ||
                            n == ProceduralParamEntry::kEditableCodeSlot
                        ? nullptr
                        : shader.GetParamByName(name);
            }
        m_slotParamsValid = true;
    }
    return m_slotParams[static_cast<size_t>(entry)][static_cast<size_t>(slot)];
}

void GeneratedProceduralShader::BindParams(RenderContext& ctx, BaseShader* shader, bool sealBoundaries)
{
    // A null shader stands for the generated one. A caller may pass another that was built with
    // the same declarations.
    BaseShader* target = shader ? shader : m_shader.Get();
    if (!target)
        return;
    // These parameters go by semantic and need no table entry, so they are set even when the table
    // is unconfirmed and the function returns early. One that the shader does not have is skipped.
    if (D3D11::ShaderParam* param = target->GetParamBySemantic("GRIDTOWORLDTRANSFORM"))
        param->Set(ctx.m_worldMatrix);
    if (D3D11::ShaderParam* param = target->GetParamBySemantic("DISTANCESCALE"))
        param->Set(1.0f);
    if (D3D11::ShaderParam* param = target->GetParamBySemantic("POTENTIALCUTOFF"))
        param->Set(0.0f);
    if (D3D11::ShaderParam* param = target->GetParamBySemantic("OUTPUTPOTENTIALS"))
        param->Set(int32_t(0));
    if (D3D11::ShaderParam* param = target->GetParamBySemantic("SEALBOUNDARIES"))
        param->Set(int32_t(sealBoundaries ? 1 : 0));
    // Entries point at nodes the table does not own: only a table that this
    // frame's layout test matched against the graph may be read.
    if (!m_tableConfirmed)
        return;
    for (int32_t i = 0; i < m_params.GetCount(); ++i)
    {
        const ProceduralParamEntry& entry = m_params[i];
        Scenegraph::BaseNode* node = entry.m_node;
        if (!node)
            continue;
        // Carries the entry's index, since the parameters of a node are found by entry and slot,
        // as in SlotParam.
        ProceduralBinding binding(*this, *target, i, ctx);
        if (const ProceduralOperatorCode* op = FindOperatorCode(entry.m_kind))
        {
            if (op->bind)
                op->bind(binding, *node);
        }
        // Every other kind is of the meshing family.
        else if (const ProceduralShapeCode* shape = FindShapeCode(entry.m_kind); shape && shape->bind)
            shape->bind(binding, *static_cast<MeshingBaseNode*>(node));
    }
}

} // namespace Halvenmark::Fwd
