/*
 * Offers one node that can be any of several analytic shapes, keeping the dimensions of all of
 * them side by side. The constructor registers every dimension whichever shape is selected, and
 * UpdateEngineNode binds them all to the engine node. The stored shape passes through EngineShape
 * on the way, while the document keeps its own value. Queries use the same stored shape to tell
 * the editor which dimensions are in use.
 */
#include "FwdFX/Meshing/FwdMeshingPrimitiveNode.h"

#include <string>

#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::Option;
using Shape = Fwd::MeshingPrimitiveNode;

// The values are engine enumerators, and EngineShape relies on kBox and kTorus being the lowest
// and highest of them.
constexpr Option kPrimitiveShapes[] = {{Shape::kBox, "Box"},         {Shape::kCylinder, "Cylinder"},
                                       {Shape::kSphere, "Sphere"},   {Shape::kPlane, "Plane"},
                                       {Shape::kCone, "Cone"},       {Shape::kPyramid, "Pyramid"},
                                       {Shape::kTorus, "Torus"}};
constexpr Option kPrimitiveFillModes[] = {{Shape::kFilled, "Filled"}, {Shape::kShell, "Shell"}};
constexpr WrapperQueries::ChoiceProperty kPrimitiveChoices[] = {{"Primitive Type", kPrimitiveShapes},
                                                                {"Fill Mode", kPrimitiveFillModes}};

// Which shape reads each dimension; the plane reads none.
struct PrimitiveDimension
{
    const char* name;
    int32_t shape;
};
// Names must match the constructor's strings exactly, since QueryOwnProperty compares them as
// text. A new dimension needs a row here as well as a property and a binding, or its flag query
// goes unanswered.
constexpr PrimitiveDimension kPrimitiveDimensions[] = {
    {"Sphere Radius", Shape::kSphere},        {"Cylinder Radius", Shape::kCylinder},
    {"Cylinder Height", Shape::kCylinder},    {"Box Size X", Shape::kBox},
    {"Box Size Y", Shape::kBox},              {"Box Size Z", Shape::kBox},
    {"Box Bevel Radius", Shape::kBox},        {"Cone Base Radius", Shape::kCone},
    {"Pyramid Size X", Shape::kPyramid},      {"Pyramid Size Z", Shape::kPyramid},
    {"Torus Inner Radius", Shape::kTorus},    {"Torus Outer Radius", Shape::kTorus},
};

} // namespace

FwdMeshingPrimitiveNode::FwdMeshingPrimitiveNode()
{
    // This text, the member's kSphere initialiser and the fallback in EngineShape all express the
    // same default, so a change to one calls for a change to the others.
    AddIntProperty(kAttributes, "Primitive Type", "2", &m_primitiveType);
    AddFloatProperty(kAttributes, "Sphere Radius", "1", &m_sphereRadius);
    AddFloatProperty(kAttributes, "Cylinder Radius", "1", &m_cylinderRadius);
    AddFloatProperty(kAttributes, "Cylinder Height", "1", &m_cylinderHeight);
    AddFloatProperty(kAttributes, "Cone Base Radius", "1", &m_coneBaseRadius);
    AddFloatProperty(kAttributes, "Box Size X", "1", &m_boxSizeX);
    AddFloatProperty(kAttributes, "Box Size Y", "1", &m_boxSizeY);
    AddFloatProperty(kAttributes, "Box Size Z", "1", &m_boxSizeZ);
    AddFloatProperty(kAttributes, "Box Bevel Radius", "0", &m_boxBevelRadius);
    AddFloatProperty(kAttributes, "Pyramid Size X", "1", &m_pyramidSizeX);
    AddFloatProperty(kAttributes, "Pyramid Size Z", "1", &m_pyramidSizeZ);
    AddFloatProperty(kAttributes, "Torus Inner Radius", "0.25", &m_torusInnerRadius);
    AddFloatProperty(kAttributes, "Torus Outer Radius", "0.75", &m_torusOuterRadius);
    AddIntProperty(kAttributes, "Fill Mode", "0", &m_fillMode);
    AddFloatProperty(kAttributes, "Shell Thickness", "0.05", &m_shellThickness);
    FinishConstruction(GetNodeTypeName());
}

int32_t FwdMeshingPrimitiveNode::EngineShape(int32_t stored)
{
    // The range is inclusive at both ends: kBox and kTorus pass unchanged, while kTorus + 1 or a
    // value below kBox becomes kSphere. A shape added beyond kTorus would also turn into a sphere
    // until this bound is moved.
    return stored >= Shape::kBox && stored <= Shape::kTorus ? stored : int32_t(Shape::kSphere);
}

void FwdMeshingPrimitiveNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingPrimitiveNode& target = BeginEngineUpdate(engineNode);
    // The constructor here doesn't register this property. The class leaves the CSG block of
    // MeshingWrapper switched on, unlike the particle nodes, which pass kWithout and declare their
    // own weight.
    BindAttributeEnvelope("CSG Blend Weight", target.m_csgBlendWeight);
    BindAttributeEnvelope("Shell Thickness", target.m_shellThickness);
    // All dimensions are bound, not just those of the current shape, so changing "Primitive Type"
    // needs no different set of bindings.
    BindAttributeEnvelope("Sphere Radius", target.m_sphereRadius);
    BindAttributeEnvelope("Cylinder Radius", target.m_cylinderRadius);
    BindAttributeEnvelope("Cylinder Height", target.m_cylinderHeight);
    BindAttributeEnvelope("Cone Base Radius", target.m_coneBaseRadius);
    BindAttributeEnvelope("Pyramid Size X", target.m_pyramidSizeX);
    BindAttributeEnvelope("Pyramid Size Z", target.m_pyramidSizeZ);
    BindAttributeEnvelope("Box Size X", target.m_boxSizeX);
    BindAttributeEnvelope("Box Size Y", target.m_boxSizeY);
    BindAttributeEnvelope("Box Size Z", target.m_boxSizeZ);
    BindAttributeEnvelope("Box Bevel Radius", target.m_boxBevelRadius);
    BindAttributeEnvelope("Torus Inner Radius", target.m_torusInnerRadius);
    BindAttributeEnvelope("Torus Outer Radius", target.m_torusOuterRadius);
    // The stored value stays as it was read; only the engine is spared a
    // shape without a formula.
    target.m_primitiveType = EngineShape(m_primitiveType);
    target.m_fillMode = m_fillMode;
    FinishEngineUpdate(target);
}

bool FwdMeshingPrimitiveNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    // The two choice properties are settled first; what remains for this class is the flag query
    // on dimensions.
    if (WrapperQueries::AnswerChoice(query, kPrimitiveChoices))
        return true;
    // The null test must come before InGroup, which is handed the dereferenced property. A
    // property outside the attributes group is left unanswered even if it shares a dimension's
    // name.
    if (query.m_kind != FXBase::kQueryFlag14 || !query.m_property ||
        !WrapperQueries::InGroup(*query.m_property, kAttributes))
        return false;
    // A dimension matters only to the shape that reads it.
    const std::string name = WrapperQueries::NameOf(query);
    for (const PrimitiveDimension& dimension : kPrimitiveDimensions)
    {
        if (name == dimension.name)
        {
            // The flag carries the answer, and the return value only says that there is one. With
            // a cylinder stored, "Cylinder Height" yields true and "Box Size X" yields false, yet
            // both return true. With a plane, every dimension in the table yields false.
            query.m_kind14Flag = m_primitiveType == dimension.shape;
            return true;
        }
    }
    // Names without a row, such as "Shell Thickness", end here because they don't depend on the
    // shape.
    return false;
}

} // namespace Halvenmark::FwdFX
