/*
 * Generates and binds shader code that measures the distance to individual particles, using a grid
 * to limit how many are tested. A cell of the volume texture holds a start index and a count into
 * two parallel buffers, one of positions and sizes, the other of rotations. The emitted loop walks
 * that range, turns the point into each particle's frame, measures one shape and folds the result
 * into a running minimum. The shape is fixed when the text is generated, from the type stored in
 * the entry, so a change of type needs new text while sizes and positions are just bound.
 */
#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include "Core/Math/Matrix.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingParticleSphereNode.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of particles as primitives:
// the sample point's cell of the node's particle grid lists the particles
// whose shapes it tests.

namespace {

using ProceduralCode::Declare;
using ProceduralCode::Format;

// Slots particular to this kind; the shared ones for blend weight, colour and enabled flag must
// not be reused here.
constexpr int32_t kSphereCellTableSlot = 3;
constexpr int32_t kSphereParticleListSlot = 4;
constexpr int32_t kSphereRotationListSlot = 6;
constexpr int32_t kSpherePotentialCutoffSlot = 7;
constexpr int32_t kSphereGridSizeSlot = 13;
constexpr int32_t kSphereParticleSizeSlot = 14;

const MeshingParticleSphereNode& AsParticleSphereNode(const MeshingBaseNode& node)
{
    return static_cast<const MeshingParticleSphereNode&>(node);
}

// Only a node whose system has its particle state takes part.
bool ParticleSpherePresent(const MeshingBaseNode& node)
{
    return AsParticleSphereNode(node).GetParticleSystem() != nullptr;
}

// EmitParticleSphere picks the shape from this stored value and not from the node, so the text and
// the record that ParticleSphereMatches tests cannot differ.
void StoreParticleSphere(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    entry.m_optionB = AsParticleSphereNode(node).m_primitiveType;
}

// Any difference here means the generated text is out of date. Grid size, particle size and cutoff
// are not compared, since BindParticleSphere sends them as values.
bool ParticleSphereMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    return entry.m_optionB == AsParticleSphereNode(node).m_primitiveType &&
           entry.m_alwaysEnabled == node.m_alwaysEnabled &&
           entry.m_names[ProceduralParamEntry::kCustomCodeSlot] == node.m_customCsgCode;
}

void DeclareParticleSphere(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                           int32_t counter, std::string& out)
{
    std::string* names = entry.m_names;
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    names[kSphereCellTableSlot] = prefix + "Buffer";
    names[kSphereParticleListSlot] = prefix + "ColourBuffer";
    names[kSphereRotationListSlot] = prefix + "RotationBuffer";
    names[ProceduralParamEntry::kColourSlot] = Format("ParticleColour%d", counter);
    names[kSphereGridSizeSlot] = prefix + "GridSize";
    names[kSpherePotentialCutoffSlot] = prefix + "PotentialCutoff";
    names[kSphereParticleSizeSlot] = prefix + "ParticleSize";
    names[ProceduralParamEntry::kEnabledSlot] = Format("ParticleEnabled%d", counter);
    Declare(out, "float", names[ProceduralParamEntry::kBlendWeightSlot], prefix, "BLENDWEIGHT");
    Declare(out, "Texture3D <uint2>", names[kSphereCellTableSlot], prefix, "BUFFER");
    // Despite its semantic, this buffer holds the particle list: the loop reads xyz as the
    // particle's position and w as its size.
    Declare(out, "StructuredBuffer <float4>", names[kSphereParticleListSlot], prefix, "COLOURBUFFER");
    Declare(out, "StructuredBuffer <float4>", names[kSphereRotationListSlot], prefix, "ROTATIONBUFFER");
    Declare(out, "float4", names[ProceduralParamEntry::kColourSlot], prefix, "COLOUR");
    Declare(out, "int3", names[kSphereGridSizeSlot], prefix, "BUFFERSIZE");
    Declare(out, "float", names[kSpherePotentialCutoffSlot], prefix, "POTENTIALCUTOFF");
    Declare(out, "float", names[kSphereParticleSizeSlot], prefix, "PARTICLESIZE");
    Declare(out, "uint", names[ProceduralParamEntry::kEnabledSlot], prefix, "ENABLED");
}

// The distance `pd` of the point from one listed particle's shape, the point
// already turned into the particle's frame.
void AppendParticleShapeDistance(int32_t type, std::string& code)
{
    // Each branch must declare pd exactly once, because the text that follows folds pd into dist.
    // The size is always particlePos.w, but what it measures differs by shape.
    switch (type)
    {
    case MeshingParticleSphereNode::kBoxes:
        // Here w is the half edge. With w 1 and the point at (3,0,0), boxDistAxis is (2,-1,-1):
        // the inner term is 0 and the length is 2. At the centre the inner term gives -1 and the
        // length 0.
        code += "\t\t\tfloat3 boxDistAxis = abs(toParticlePos) - particlePos.w;\n";
        code += "\t\t\tfloat pd = min(max(boxDistAxis.x, max(boxDistAxis.y, boxDistAxis.z)), 0.0f) + "
                "length(max(boxDistAxis,0.0f));\n";
        break;
    case MeshingParticleSphereNode::kTorus:
        // The ring lies in the xz plane with radius 0.8 w and tube radius 0.5 w. For w 1 the point
        // (0.8,0,0) is on the ring's centre line and gives -0.5.
        code += "\t\t\tfloat2 torusQ = float2(length(toParticlePos.xz) - (particlePos.w*0.8f), toParticlePos.y);\n";
        code += "\t\t\tfloat pd = length(torusQ) - particlePos.w*0.5f;\n";
        break;
    case MeshingParticleSphereNode::kPrisms:
        code += "\t\t\tfloat3 boxDistAxis = abs(toParticlePos);\n";
        code += "\t\t\tfloat2 prismDists = float2(particlePos.w, particlePos.w * 0.25);\n";
        // The triangle is not symmetric in y, so this line takes y with its sign while x and z are
        // mirrored. With w 1 the base lies at y -0.5, the tip at y 1, and the half depth in z is
        // 0.25.
        code += "\t\t\tfloat pd = max(boxDistAxis.z - prismDists.y, max(boxDistAxis.x * 0.866025 + "
                "toParticlePos.y*0.5, -toParticlePos.y) - prismDists.x*0.5);\n";
        break;
    case MeshingParticleSphereNode::kHexPrisms:
        code += "\t\t\tfloat3 boxDistAxis = abs(toParticlePos);\n";
        code += "\t\t\tfloat2 prismDists = float2(particlePos.w, particlePos.w * 0.5);\n";
        // A hexagon in the xy plane with half depth 0.5 w. For w 1 it has corners on the x axis at
        // 1 and -1, and its flat sides lie at y 0.866 and -0.866, where 0.866 * 1.1547 reaches 1.
        code += "\t\t\tfloat pd = max(boxDistAxis.z - prismDists.y, max(boxDistAxis.x + boxDistAxis.y * 0.57735f, "
                "boxDistAxis.y * 1.1547f) - prismDists.x);\n";
        break;
    // Spheres and blobs both end here; blobs differ only in how the caller combines pd with dist.
    default:
        code += "\t\t\tfloat pd = length(toParticlePos) - particlePos.w;\n";
        break;
    }
}

// The cell is looked up with particleSamplePos while distances are measured from pos, so the two
// must describe the same point. World input arrives as -1 to 1 and is remapped: -1 becomes 0, and
// 0 becomes 0.5.
void EmitParticleSphere(const GeneratedProceduralShader& generator, const MeshingBaseNode& /*node*/,
                        const ProceduralParamEntry& entry, std::string& code)
{
    const std::string* names = entry.m_names;
    code += "\t{\n";
    // A cell without particles leaves this value standing, so the shape counts as far away there.
    code += "\t\tfloat dist = 10000.0f;\n";
    // Both forms give the position in the particle grid in 0..1.
    if (generator.m_worldSpaceInput)
        code += "\t\tfloat3 samplePos = \tfloat3(particleSamplePos.x, particleSamplePos.y, particleSamplePos.z) * "
                "0.5f + 0.5f ;\n";
    else
        code += "\t\tfloat3 samplePos = \tfloat3(particleSamplePos.x, particleSamplePos.y, particleSamplePos.z) ;\n";
    // The conversion drops the fraction: with 32 cells per axis, 0.5 gives cell 16 and 0.99 gives
    // cell 31.
    code += Format("\t\tuint3 cellPos = uint3(samplePos * float3(%s));\n", names[kSphereGridSizeSlot]);
    // In the loaded pair, x is the first index into the lists and y the number of particles. The
    // trailing 0 picks the mip level.
    code += Format("\t\tuint2 cellValue = %s.Load(uint4(cellPos,0));\n", names[kSphereCellTableSlot]);
    // A point outside the grid has no cell and so tests no particle: the
    // fetch past the table's edge is not left to the device to define.
    code += "\t\tif(any(samplePos < 0.0f) || any(samplePos >= 1.0f)) cellValue = uint2(0, 0);\n";
    // The count is known only at run time, so the loop attribute keeps the compiler from trying to
    // unroll it.
    code += "\t\t[allow_uav_condition] [loop] for(uint i = 0; i < cellValue.y; ++i) {\n";
    code += Format("\t\t\tfloat4 particlePos = %s[cellValue.x + i];\n", names[kSphereParticleListSlot]);
    // The same index serves both buffers, so they must be filled in the same order.
    code += Format("\t\t\tfloat4 particleRot = %s[cellValue.x + i];\n", names[kSphereRotationListSlot]);
    code += "\t\t\t\tfloat3 toParticlePos = pos.xyz - particlePos.xyz;\n";
    code += "\t\t\t\ttoParticlePos = TransformVecByQuat(toParticlePos, particleRot);\n";
    AppendParticleShapeDistance(entry.m_optionB, code);
    if (entry.m_optionB == MeshingParticleSphereNode::kBlobs)
    {
        // Blobs melt into their neighbours through a smooth minimum.
        code += "\t\t\t\tfloat b = 0.2f;\n";
        // While dist is still 10000, h is 0 and dist simply becomes pd. For pd and dist both 1, h
        // is 0.5 and the result is 1 - 0.2 * 0.25 = 0.95, a bulge between the two. Distances 0.2
        // or more apart give the plain minimum.
        code += "\t\t\t\tfloat h = saturate( 0.5+0.5*(pd-dist) / b );\n";
        code += "\t\t\t\tdist = lerp(pd, dist, h) - b * h * (1.0f-h);\n";
    }
    else
    {
        code += "\t\t\tdist = min(dist, pd);\n";
    }
    code += "\t\t}\n";
    code += "\t\tfloat4 particleCol = 1.0f;\n";
    code += GeneratedProceduralShader::EmitCombine(entry, "particleCol", true);
    code += "\t}\n";
}

void BindParticleSphere(ProceduralBinding& b, MeshingBaseNode& node)
{
    auto& spheres = static_cast<MeshingParticleSphereNode&>(node);
    // Without a system the parameters keep what they last held.
    if (!spheres.GetParticleSystem())
        return;
    // Set by a fixed semantic and not through a slot, so the name carries no entry prefix.
    b.Shader().SetMatrixParam("PARTICLEGRIDTRANSFORM", ProceduralCode::Inverse(spheres.m_gridToWorld));
    b.Set(kSphereCellTableSlot, spheres.m_cellVolume.Get());
    b.Set(kSphereParticleListSlot, spheres.m_particleList.Get());
    b.Set(kSphereRotationListSlot, spheres.m_rotationList.Get());
    b.SetBlendWeight(node);
    b.SetColour(node);
    // The grid is a cube, so one dimension serves all three axes.
    const auto n = int32_t(spheres.m_gridDimension);
    b.Set(kSphereGridSizeSlot, n, n, n);
    b.Set(kSpherePotentialCutoffSlot, spheres.m_potentialCutoff.GetCurrentValue());
    b.Set(kSphereParticleSizeSlot, spheres.m_particleSize.GetCurrentValue());
    b.Set(ProceduralParamEntry::kEnabledSlot, int32_t(b.InRange(node) ? 1 : 0));
}

} // namespace

// emit stays null because the text depends on the generator's world-space setting; IsGenerated
// accepts either function. Designated initialisers must follow the order of the struct's members,
// which is why emitWithGenerator comes last.
const ProceduralShapeCode kParticleSphereShapeCode{.store = StoreParticleSphere,
                                                   .matches = ParticleSphereMatches,
                                                   .declare = DeclareParticleSphere,
                                                   .bind = BindParticleSphere,
                                                   .present = ParticleSpherePresent,
                                                   .emitWithGenerator = EmitParticleSphere};

} // namespace Halvenmark::Fwd
