#include "FwdFX/RigidBodies/FwdRigidBodyNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/RigidBodies/RigidBodyWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

namespace BodyWrapper {

constexpr const char* kRenderingOnly = "Transform For Rendering Only (Faster)";

constexpr WrapperQueries::Option kModes[] = {{0, "Static"}, {1, "Kinematic"}, {2, "Dynamic"}};
constexpr WrapperQueries::Option kShapes[] = {
    {0, "Sphere"}, {1, "Plane"}, {2, "Box"}, {3, "3D Object (Convex Hull)"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Mode", kModes}, {"Shape", kShapes}};

} // namespace BodyWrapper

} // namespace

FwdRigidBodyNode::FwdRigidBodyNode()
{
    using RigidBodyWrappers::kAttributes;
    SetColour(RigidBodyWrappers::kNodeColour);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Shape", "0", &m_shape);
    AddFloatProperty(kAttributes, "Radius", "1.0", &m_radius);
    AddFloatProperty(kAttributes, "Size X", "1.0", &m_sizeX);
    AddFloatProperty(kAttributes, "Size Y", "1.0", &m_sizeY);
    AddFloatProperty(kAttributes, "Size Z", "1.0", &m_sizeZ);
    AddIntProperty(kAttributes, "Show Rigid Body", "0", &m_showRigidBody);
    AddIntProperty(kAttributes, BodyWrapper::kRenderingOnly, "0", &m_transformForRenderingOnly);
    m_physics.AddProperties(this, RigidBodyWrappers::kPhysicsGroup, nullptr);
    SetName(kTypeName);
}

FwdRigidBodyNode::~FwdRigidBodyNode() = default;

void FwdRigidBodyNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using RigidBodyWrappers::kAttributes;
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::RigidBodyNode& node = Target(engineNode);
    node.m_mode = m_mode;
    node.m_shape = m_shape;
    BindPropertyEnvelope(kAttributes, "Radius", 0, &node.m_radius);
    BindPropertyEnvelope(kAttributes, "Size X", 0, &node.m_sizeX);
    BindPropertyEnvelope(kAttributes, "Size Y", 0, &node.m_sizeY);
    BindPropertyEnvelope(kAttributes, "Size Z", 0, &node.m_sizeZ);
    node.m_showRigidBody = m_showRigidBody;
    // Reading the simulated transform back places the node on the CPU; the
    // faster path leaves the transform on the GPU for drawing only.
    node.m_readBack = m_transformForRenderingOnly ? 0 : 1;
    m_physics.UpdateEnvelopes(this, &node.m_physics);
}

bool FwdRigidBodyNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace BodyWrapper;
    if (WrapperQueries::AnswerChoice(query, kChoices) ||
        WrapperQueries::AnswerSwitch(query, {"Show Rigid Body", kRenderingOnly}))
        return true;
    if (query.m_kind == FXBase::kQueryFlag12 && query.m_property)
    {
        const std::string& name = query.m_property->GetName();
        if (name == "Radius")
        {
            query.m_kind12Flag = m_shape == Fwd::RigidBodyNode::kSphere;
            return true;
        }
        if (WrapperQueries::IsOneOf(name, {"Size X", "Size Y", "Size Z"}))
        {
            query.m_kind12Flag = m_shape == Fwd::RigidBodyNode::kBox;
            return true;
        }
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
