/*
 * Moves the triangle octree's switches, effect, colour and scale from the document to an engine
 * node. Target settles which node receives them, and UpdateEngineNode then writes them all to that
 * one node. The metrics switch also reaches the octree held inside it.
 */
#include "FwdFX/GlobalIllumination/FwdTriangleOctreeNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdTriangleOctreeNode::FwdTriangleOctreeNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributesGroup, "Shader", "0", &m_shader);
    AddIntProperty(kAttributesGroup, "Dynamic", "1", &m_dynamic);
    AddIntProperty(kAttributesGroup, "Render Shadows", "0", &m_renderShadows);
    AddIntProperty(kAttributesGroup, "Has Light Cache", "0", &m_hasLightCache);
    AddFloatProperty(kAttributesGroup, "Specular Scale", "1", &m_specularScale);
    // One property fills four floats: the default text has four parts, and the array's name passes
    // the address of the first.
    AddFloatProperty(kAttributesGroup, "Ambient Colour", "0,0,0,0", m_ambientColour);
    AddIntProperty(kVisualisationGroup, "Show Metrics", "0", &m_showMetrics);
    AddIntProperty(kVisualisationGroup, "Show Voxels (Debug View)", "0", &m_showVoxels);
    SetName("Triangle Octree");
}

FwdTriangleOctreeNode::~FwdTriangleOctreeNode() = default;

Fwd::TriangleOctreeNode& FwdTriangleOctreeNode::Target(Scenegraph::BaseNode* given)
{
    // A null pointer fails the first test. A node must pass both the type id check and the cast to
    // be used; otherwise the wrapper's own node is returned, so the caller has a reference in each
    // case.
    if (given && given->IsAKindOf(Fwd::TriangleOctreeNode::m_nodeTypeId))
        if (auto* node = dynamic_cast<Fwd::TriangleOctreeNode*>(given))
            return *node;
    return m_node;
}

void FwdTriangleOctreeNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::TriangleOctreeNode& node = Target(engineNode);
    // Without a "Shader" the node's built-in tracer serves; the node takes
    // it again at its next submission.
    node.m_tracerShader = ShaderInstanceOf(m_shader);
    node.m_dynamic = m_dynamic;
    node.m_renderShadows = m_renderShadows;
    node.m_hasLightCache = m_hasLightCache;
    // The colour is copied as a whole, with array elements 0 to 3 going to the vector in the same
    // order.
    node.m_ambientColour =
        Core::Vector4(m_ambientColour[0], m_ambientColour[1], m_ambientColour[2], m_ambientColour[3]);
    node.m_showMetrics = m_showMetrics;
    // The octree gets the same switch as a truth value: 0 turns its metrics off, and any other
    // number turns them on. Both copies are set together so that the node and its octree agree.
    node.m_octree.m_metricsEnabled = m_showMetrics != 0;
    node.m_showVoxels = m_showVoxels;
    BindPropertyEnvelope(kAttributesGroup, "Specular Scale", 0, &node.m_specularScale);
}

bool FwdTriangleOctreeNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Ambient Colour"}))
        return true;
    // These five are stored as integers but are meant as on or off, so they are answered as
    // switches.
    if (WrapperQueries::AnswerSwitch(query, {"Dynamic", "Render Shadows", "Has Light Cache", "Show Metrics",
                                             "Show Voxels (Debug View)"}))
        return true;
    if (WrapperQueries::AnswerShaderClass(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
