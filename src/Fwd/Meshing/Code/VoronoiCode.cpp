#include "Fwd/Meshing/Code/ProceduralShapeCode.h"

#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingVoronoiNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"

namespace Halvenmark::Fwd {

// The generated code, layout test and binding of the Voronoi cells; option
// B says where the cell sites come from: 1 the particles of a linked system,
// 0 the node's point volume.

namespace {

using ProceduralCode::Declare;
using ProceduralCode::Format;

constexpr int32_t kVoronoiTransformSlot = 0;
constexpr int32_t kVoronoiBufferSlot = 3;
constexpr int32_t kVoronoiParticleIndexSlot = 12;
constexpr int32_t kVoronoiParticleCountSlot = 13;

const MeshingVoronoiNode& AsVoronoiNode(const MeshingBaseNode& node)
{
    return static_cast<const MeshingVoronoiNode&>(node);
}

int32_t VoronoiSiteSource(const MeshingBaseNode& node)
{
    return AsVoronoiNode(node).HasParticleConnection() ? 1 : 0;
}

// A node without linked particles and before its point volume is made has
// no sites to read: it is passed over until it has one or the other.
bool VoronoiPresent(const MeshingBaseNode& node)
{
    const MeshingVoronoiNode& voronoi = AsVoronoiNode(node);
    return voronoi.HasParticleConnection() || voronoi.m_pointVolume;
}

void StoreVoronoi(const MeshingBaseNode& node, ProceduralParamEntry& entry)
{
    entry.m_optionB = VoronoiSiteSource(node);
}

bool VoronoiMatches(const MeshingBaseNode& node, const ProceduralParamEntry& entry)
{
    // Linking or unlinking a system swaps the buffer's type and both loops.
    return entry.m_optionB == VoronoiSiteSource(node) && entry.m_alwaysEnabled == node.m_alwaysEnabled &&
           entry.m_names[ProceduralParamEntry::kCustomCodeSlot] == node.m_customCsgCode;
}

void DeclareVoronoi(const MeshingBaseNode& /*node*/, ProceduralParamEntry& entry, const std::string& prefix,
                    int32_t counter, std::string& out)
{
    std::string* names = entry.m_names;
    names[kVoronoiTransformSlot] = prefix + "Transform";
    names[kVoronoiBufferSlot] = prefix + "Buffer";
    names[ProceduralParamEntry::kBlendWeightSlot] = prefix + "CSGBlendWeight";
    names[ProceduralParamEntry::kColourSlot] = prefix + "Colour";
    names[kVoronoiParticleIndexSlot] = prefix + "ParticleIndex";
    names[kVoronoiParticleCountSlot] = prefix + "NumParticles";
    names[ProceduralParamEntry::kEnabledSlot] = Format("VoronoiEnabled%d", counter);
    Declare(out, entry.m_optionB ? "StructuredBuffer <float4>" : "Texture3D <float4>", names[kVoronoiBufferSlot],
            prefix, "BUFFER");
    // The blending CSG modes read the weight, so it is declared like the
    // other combining kinds' or their combine would name nothing.
    Declare(out, "float", names[ProceduralParamEntry::kBlendWeightSlot], prefix, "BLENDWEIGHT");
    Declare(out, "float4x4", names[kVoronoiTransformSlot], prefix, "TRANSFORM");
    Declare(out, "uint", names[kVoronoiParticleCountSlot], prefix, "BUFFERSIZE");
    Declare(out, "uint", names[kVoronoiParticleIndexSlot], prefix, "PARTICLEINDEX");
    Declare(out, "float4", names[ProceduralParamEntry::kColourSlot], prefix, "COLOUR");
    Declare(out, "uint", names[ProceduralParamEntry::kEnabledSlot], prefix, "ENABLED");
}

// The four lines that move the distance to the bisecting plane: inside a
// solid cell towards the nearest plane from within, elsewhere from without.
void EmitVoronoiPlaneStep(std::string& code)
{
    code += "\t\t\t\t\t\tif(solid)\n";
    code += "\t\t\t\t\t\t\tdist=min(dist, -planeDistance);\n";
    code += "\t\t\t\t\t\telse\n";
    code += "\t\t\t\t\t\t\tdist=max(dist, planeDistance);\n";
}

void EmitVoronoiStartSign(std::string& code)
{
    code += "\t\t\t\t\t\tif(solid)\n";
    code += "\t\t\t\t\t\t\tdist=1e3;\n";
    code += "\t\t\t\t\t\telse\n";
    code += "\t\t\t\t\t\t\tdist=-1e3;\n";
}

// Every other particle bounds the closest particle's cell.
void EmitVoronoiOverParticles(const ProceduralParamEntry& entry, std::string& code)
{
    const std::string& count = entry.m_names[kVoronoiParticleCountSlot];
    const std::string& buffer = entry.m_names[kVoronoiBufferSlot];
    code += "\t\t\tfloat dist=1e3,closestParticleDistance=1e3;\n";
    code += "\t\t\tint closestParticleIndex=-1;\n";
    code += Format("\t\tfor(uint i = 0; i < %s; ++i) {\n", count);
    code += Format("\t\t\tfloat4 particlePos = %s[i];\n", buffer);
    code += "\t\t\t\tfloat particleDistance = distance(pos.xyz,particlePos.xyz);\n";
    code += "\t\t\t\tif(particleDistance<closestParticleDistance) {\n";
    code += "\t\t\t\t\tclosestParticleDistance=particleDistance;\n";
    code += "\t\t\t\t\tclosestParticleIndex=i;\n";
    code += "\t\t\t\t}\n";
    code += "\t\t\t}\n";
    code += "\t\tif(closestParticleIndex>=0) {\n";
    code += Format("\t\t\tfloat4 closestParticle=%s[closestParticleIndex];\n", buffer);
    // About half of the cells are solid, chosen by a hash of the index.
    code += "\t\t\t\t\t\tbool solid = IRand(closestParticleIndex * 1000) < 0x40000000;\n";
    EmitVoronoiStartSign(code);
    code += Format("\t\tfor(uint i = 0; i < %s; ++i) {\n", count);
    code += "\t\t\t\t\t\t\t\t\tif(i!=closestParticleIndex) {\n";
    code += Format("\t\t\tfloat4 particlePos = %s[i];\n", buffer);
    code += "\t\t\t\t\t\tfloat3 dir = normalize(particlePos.xyz - closestParticle.xyz);\n";
    code += "\t\t\t\t\t\tfloat3 centrePos = (particlePos.xyz + closestParticle.xyz) * 0.5f;\n";
    code += "\t\t\t\t\t\tfloat planeDistance = dot(pos.xyz - centrePos, dir);\n";
    EmitVoronoiPlaneStep(code);
    code += "\t\t\t\t\t}\n";
    code += "\t\t\t\t}\n";
}

void EmitVoronoiCellLoopHeads(std::string& code)
{
    code += "\t\tfor(int z = -1; z <= +1; ++z) {\n";
    code += "\t\t\tfor(int y = -1; y <= +1; ++y) {\n";
    code += "\t\t\t\tfor(int x = -1; x <= +1; ++x) {\n";
}

// One point of the volume's site of a cell: its offset inside the cell.
void EmitVoronoiCellSite(const std::string& volume, std::string& code)
{
    code += "\t\t\tfloat3 cellOffset = offsetCellPos * cellSize;\n";
    code += Format("\t\t\tfloat4 cellData = %s.SampleLevel(PointFilterWrapSampler, offsetCellPos / 256.0f, 0);\n",
                   volume);
    code += "\t\t\tfloat3 particlePos = cellOffset + cellData.xyz * cellSize;\n";
}

// The nearest site among the 27 cells around the point, then the planes to
// the neighbours of the other solidity around the closest cell.
void EmitVoronoiOverPointVolume(const ProceduralParamEntry& entry, std::string& code)
{
    const std::string& volume = entry.m_names[kVoronoiBufferSlot];
    code += Format("\t\tfloat3 localPos = mul(float4(pos, 1.0f), %s);\n", entry.m_names[kVoronoiTransformSlot]);
    code += "\t\t\tfloat dist=1e3,closestParticleDistance=1e3;\n";
    code += "\t\t\tfloat3 cellSize = float3(1.0f, 1.0f, 1.0f) / 8.0f, cellPos = floor(localPos / cellSize);\n";
    code += "\t\t\tfloat3 closestParticleIndex = float3(0.0f, 0.0f, 0.0f);\n";
    code += "\t\t\tfloat3 closestParticlePos = float3(0.0f, 0.0f, 0.0f);\n";
    code += "\t\t\tbool solid = false;\n";
    EmitVoronoiCellLoopHeads(code);
    code += "\t\t\t\t\tfloat3 offsetCellPos=cellPos+float3(x,y,z);\n";
    EmitVoronoiCellSite(volume, code);
    code += "\t\t\t\tfloat particleDistance = distance(localPos.xyz, particlePos.xyz);\n";
    code += "\t\t\t\tif(particleDistance<closestParticleDistance) {\n";
    code += "\t\t\t\t\tclosestParticleDistance=particleDistance;\n";
    code += "\t\t\t\t\tclosestParticleIndex=offsetCellPos;\n";
    code += "\t\t\t\t\tclosestParticlePos=particlePos;\n";
    code += "\t\t\t\t\tsolid = cellData.w > 0.5f;\n";
    code += "\t\t\t\t}\n";
    code += "\t\t\t}\n";
    code += "\t\t\t}\n";
    code += "\t\t\t}\n";
    EmitVoronoiStartSign(code);
    EmitVoronoiCellLoopHeads(code);
    code += "\t\t\t\t\tfloat3 offsetCellPos=closestParticleIndex+float3(x,y,z);\n";
    code += "\t\t\t\t\t\t\t\t\tif(x!=0 || y!=0 || z!=0) {\n";
    EmitVoronoiCellSite(volume, code);
    code += "\t\t\t\t\t\t\t\t\tbool otherSolid = cellData.w > 0.5f;\n";
    // Only borders between a solid and an empty cell count.
    code += "\t\t\t\t\t\tif(solid == otherSolid) continue;\n";
    code += "\t\t\t\t\t\tfloat3 dir = normalize(particlePos.xyz - closestParticlePos.xyz);\n";
    code += "\t\t\t\t\t\tfloat3 centrePos = (particlePos.xyz + closestParticlePos.xyz) * 0.5f;\n";
    code += "\t\t\t\t\t\tfloat planeDistance = dot(localPos.xyz - centrePos, dir);\n";
    EmitVoronoiPlaneStep(code);
    code += "\t\t\t\t\t}\n";
    code += "\t\t\t\t}\n";
    code += "\t\t\t}\n";
}

void EmitVoronoi(const MeshingBaseNode& /*node*/, const ProceduralParamEntry& entry, std::string& code)
{
    code += ProceduralCode::OpenBlock(entry);
    if (entry.m_optionB)
        EmitVoronoiOverParticles(entry, code);
    else
        EmitVoronoiOverPointVolume(entry, code);
    code += "\t\t\t}\n";
    code += GeneratedProceduralShader::EmitCombine(entry, nullptr, true);
    code += "\t\t}\n";
}

void BindVoronoi(ProceduralBinding& b, MeshingBaseNode& node)
{
    b.SetBlendWeight(node);
    // The cells write the closest colour from their colour parameter, which
    // would read black if nothing filled it.
    b.SetColour(node);
    auto& voronoi = static_cast<MeshingVoronoiNode&>(node);
    if (Scenegraph::BaseNode* source = voronoi.GetParticleSource())
    {
        // The system's buffers live in its simulation job, which its first
        // frame makes; until then there is nothing of it to bind.
        auto* system =
            source->IsAKindOf(ParticleGPUNode::m_nodeTypeId) ? static_cast<ParticleGPUNode*>(source) : nullptr;
        if (system && system->m_preRenderJob)
        {
            ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
            b.Set(kVoronoiBufferSlot, buffers.m_positionLife.Get());
            b.Set(kVoronoiParticleCountSlot, buffers.m_capacity);
        }
        b.Set(kVoronoiParticleIndexSlot, voronoi.m_particleIndex);
    }
    else if (voronoi.m_pointVolume)
    {
        b.Set(kVoronoiTransformSlot, ProceduralCode::Inverse(node.m_worldMatrix));
        b.Set(kVoronoiBufferSlot, voronoi.m_pointVolume.Get());
    }
    b.Set(ProceduralParamEntry::kEnabledSlot, int32_t(b.InRange(node) ? 1 : 0));
}

} // namespace

const ProceduralShapeCode kVoronoiShapeCode{.store = StoreVoronoi,
                                            .matches = VoronoiMatches,
                                            .declare = DeclareVoronoi,
                                            .emit = EmitVoronoi,
                                            .bind = BindVoronoi,
                                            .present = VoronoiPresent};

} // namespace Halvenmark::Fwd
