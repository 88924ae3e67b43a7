/*
 * Declares the settings of the mesh-extracting root as document properties and copies them onto an
 * engine node. The constructor ties each property to a member. UpdateEngineNode later binds the
 * animatable floats as envelopes and writes the integers directly, turning grid sides into cells
 * and buffer blocks into element counts on the way. Property queries run down a chain of answerers
 * and stop at the first that claims them, while property changes are told to the material, the
 * baked shader and the base alike.
 */
#include "FwdFX/Meshing/FwdMeshingMeshGeneratorNode.h"

#include <algorithm>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Meshing/MeshingWrapperSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace MeshGeneratorWrapperDetail {

using WrapperQueries::Option;

// Each side is a multiple of 16, so the division by 16 in GridCells loses nothing: 64 gives 4
// cells, 160 gives 10 and 512 gives 32.
constexpr Option kGridSizes[] = {{64, "64"},   {128, "128"}, {160, "160"}, {192, "192"}, {224, "224"},
                                 {256, "256"}, {320, "320"}, {384, "384"}, {448, "448"}, {512, "512"}};

// The names here have to stay equal to those the constructor declares, or the property loses its
// list of sizes.
constexpr WrapperQueries::ChoiceProperty kChoices[] = {
    {"Grid Width", kGridSizes},
    {"Grid Height", kGridSizes},
    {"Grid Depth", kGridSizes},
};

using Engine = Fwd::MeshingMeshGeneratorNode;

// The animatable floats, each bound onto the engine envelope of its name,
// in binding order.
constexpr MeshingWrappers::EnvelopeBinding<Engine> kEnvelopeBindings[] = {
    {"Error Tolerance", &Engine::m_errorTolerance},
    {"Smoothing Iterations", &Engine::m_smoothingIterations},
    {"Visible", &Engine::m_visible},
    {"Dynamic", &Engine::m_dynamic},
    {"Max Tessellation Factor", &Engine::m_maxTessellationFactor},
};

// Shared by the declaration and by QueryProperty, so the two spellings cannot drift apart.
constexpr const char* kGeneratorShader = "Generator Shader";

} // namespace MeshGeneratorWrapperDetail

FwdMeshingMeshGeneratorNode::FwdMeshingMeshGeneratorNode()
{
    SetColour(kNodeColour);
    // The default texts below repeat the member initialisers in the header, such as "256" for
    // m_gridWidth = 256, so a changed default has to be changed in both places.
    AddResourceProperty(kAttributesGroup, MeshGeneratorWrapperDetail::kGeneratorShader, "0", &m_generatorShader);
    AddIntProperty(kAttributesGroup, "Grid Width", "256", &m_gridWidth);
    AddIntProperty(kAttributesGroup, "Grid Height", "256", &m_gridHeight);
    AddIntProperty(kAttributesGroup, "Grid Depth", "256", &m_gridDepth);
    AddFloatProperty(kAttributesGroup, "Error Tolerance", "0", &m_errorTolerance);
    AddFloatProperty(kAttributesGroup, "Smoothing Iterations", "0", &m_smoothingIterations);
    AddIntProperty(kAttributesGroup, "HQ Smoothing", "0", &m_hqSmoothing);
    AddIntProperty(kAttributesGroup, "Distance Field Normals", "0", &m_distanceFieldNormals);
    AddIntProperty(kAttributesGroup, "Seal Boundaries", "0", &m_sealBoundaries);
    AddIntProperty(kAttributesGroup, "Generate Colours", "0", &m_generateColours);
    AddIntProperty(kAttributesGroup, "Generate UVs", "0", &m_generateUVs);
    AddFloatProperty(kAttributesGroup, "Visible", "1.0", &m_visible);
    AddFloatProperty(kAttributesGroup, "Dynamic", "1.0", &m_dynamic);
    // The stored number counts blocks of kCapacityBlock elements: 10 becomes 1,024,000 in
    // Capacity. The default 0 stays 0 and leaves the size to the engine node.
    AddIntProperty(kAttributesGroup, "Vertex Buffer Size (100,000s)", "0", &m_vertexBufferSize);
    AddIntProperty(kAttributesGroup, "Triangle Buffer Size (100,000s)", "0", &m_triangleBufferSize);
    AddIntProperty(kAttributesGroup, "Show Metrics", "0", &m_showMetrics);
    AddIntProperty(kAttributesGroup, "Tessellation Enabled", "0", &m_tessellationEnabled);
    AddFloatProperty(kAttributesGroup, "Max Tessellation Factor", "1", &m_maxTessellationFactor);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    m_bakedShader.Declare();
    SetName("Procedural Meshing");
}

FwdMeshingMeshGeneratorNode::~FwdMeshingMeshGeneratorNode() = default;

int32_t FwdMeshingMeshGeneratorNode::GridCells(int32_t voxels)
{
    // The shift is unsigned: a negative side is a huge one and takes the
    // largest grid.
    const uint32_t cells = uint32_t(voxels) >> kVoxelsPerCellShift;
    // With the limits 4 and 64, a side of 256 gives 16 cells and 100 gives 6, the remainder being
    // dropped. A side of 0 gives 0 and is lifted to 4; -1 turns into 268435455 after the shift and
    // is cut to 64.
    return int32_t(std::clamp<uint32_t>(cells, Fwd::MeshingMeshGeneratorNode::kMinGridCells,
                                        Fwd::MeshingMeshGeneratorNode::kMaxGridCells));
}

uint32_t FwdMeshingMeshGeneratorNode::Capacity(int32_t blocks)
{
    // Zero and negative values leave here, so the unsigned casts below only see positive numbers.
    if (blocks <= 0)
        return 0;
    // Compared before multiplying, so no value wraps.
    if (uint32_t(blocks) >= kMaxCapacity / kCapacityBlock + 1)
        return kMaxCapacity;
    // At most 163 blocks get this far, since 16777216 / 102400 is 163 in whole numbers. They make
    // 16,691,200 elements, still under the cap; 164 blocks would make 16,793,600 and have already
    // returned the cap.
    return std::min(uint32_t(blocks) * kCapacityBlock, kMaxCapacity);
}

// Settles which engine node an update writes to, from the given node, the generator root's prime
// and the wrapper's own m_node. UpdateEngineNode has to write through this result and not through
// m_node directly.
Fwd::MeshingMeshGeneratorNode& FwdMeshingMeshGeneratorNode::Target(Scenegraph::BaseNode* given)
{
    return FwdBaseModifier::ChooseEngineNode(given, Fwd::MeshingBaseRootNode::kGeneratorRootPrime, m_node);
}

void FwdMeshingMeshGeneratorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // Runs after the base update, so the baked shader sees whatever that update has changed.
    m_bakedShader.Update();
}

void FwdMeshingMeshGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace MeshGeneratorWrapperDetail;
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::MeshingMeshGeneratorNode& node = Target(engineNode);
    // An empty "Generator Shader" leaves the template to the built-in one.
    node.m_shader = ShaderInstanceOf(m_generatorShader);
    m_material.UpdateEnvelopes(this, &node.m_materialParameters);
    // One call walks the whole table, so a new animatable float needs a row in kEnvelopeBindings
    // as well as its property in the constructor.
    MeshingWrappers::BindEnvelopes(*this, kAttributesGroup, node, kEnvelopeBindings);
    // The engine's array is ordered width, height, depth, and each side is converted on its own,
    // so the grid need not be a cube.
    node.m_gridCells[0] = GridCells(m_gridWidth);
    node.m_gridCells[1] = GridCells(m_gridHeight);
    node.m_gridCells[2] = GridCells(m_gridDepth);
    node.m_hqSmoothing = m_hqSmoothing;
    node.m_distanceFieldNormals = m_distanceFieldNormals;
    node.m_sealBoundaries = m_sealBoundaries;
    node.m_generateColours = m_generateColours;
    node.m_generateUVs = m_generateUVs;
    // Blocks become elements only on the engine side; the property keeps the number of blocks.
    node.m_maxVertices = Capacity(m_vertexBufferSize);
    node.m_maxTriangles = Capacity(m_triangleBufferSize);
    node.m_showMetrics = m_showMetrics;
    node.m_tessellationEnabled = m_tessellationEnabled;
}

void FwdMeshingMeshGeneratorNode::HandleEvent(FXBase::Event* event)
{
    // The base hands an out-of-range event to the engine node; its result
    // buffers stay.
    UpdateEnvelopes(0.0f, 0.0f);
    // Comes after UpdateEnvelopes, so the base handles the event with the envelopes already
    // refreshed.
    FwdBaseNode::HandleEvent(event);
}

void FwdMeshingMeshGeneratorNode::OnPropertyChanged(FXBase::Property* property)
{
    // There is no early return: the baked shader's result is discarded so that the base hears of
    // the change whatever that result is.
    m_material.OnPropertyChanged(property);
    (void)m_bakedShader.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

void FwdMeshingMeshGeneratorNode::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kBakeAction);
}

void FwdMeshingMeshGeneratorNode::RunAction(const std::string&, void*) {}

bool FwdMeshingMeshGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace MeshGeneratorWrapperDetail;
    // The order matters only where two answerers know the same property: the first to return true
    // ends the query.
    if (m_material.QueryProperty(query) || WrapperQueries::AnswerChoice(query, kChoices) ||
        WrapperQueries::AnswerSwitch(query, {"Tessellation Enabled", "Seal Boundaries", "HQ Smoothing",
                                             "Distance Field Normals", "Generate Colours", "Generate UVs",
                                             "Show Metrics"}))
        return true;
    // Both kind and name have to match, so other kinds of query about the shader property still
    // reach the baked shader and the base.
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::NameOf(query) == kGeneratorShader)
    {
        query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
        return true;
    }
    return m_bakedShader.QueryProperty(query) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
