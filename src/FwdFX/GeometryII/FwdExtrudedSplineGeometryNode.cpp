/*
 * Drives an engine node that sweeps a shape along splines, from properties for its size, segment
 * counts, fades, shaders, lines and material. The constructor ties each property to a field.
 * UpdateEngineNode chooses a target node, settles the generator effect, copies the integer
 * settings and binds the float ones through envelopes. A property change refreshes the envelopes
 * before the material group and the base class are told.
 */
#include "FwdFX/GeometryII/FwdExtrudedSplineGeometryNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

} // namespace

FwdExtrudedSplineGeometryNode::FwdExtrudedSplineGeometryNode()
{
    AddFloatProperty(kAttributes, "Radius", "0.1", &m_radius);
    AddIntProperty(kAttributes, "Num Radial Segments", "4", &m_radialSegments);
    AddIntProperty(kAttributes, "Num Spline Segments", "1000", &m_splineSegments);
    AddIntProperty(kAttributes, "Use Spline Colours", "0", &m_useSplineColours);
    AddFloatProperty(kAttributes, "Max Visible Age", "5", &m_maxVisibleAge);
    AddFloatProperty(kAttributes, "Fade Front Duration", "0.1", &m_fadeFrontDuration);
    AddFloatProperty(kAttributes, "Fade Back Duration", "1", &m_fadeBackDuration);
    AddIntProperty(kAttributes, "Fade Alpha", "1", &m_fadeAlpha);
    AddIntProperty(kAttributes, "Fade Scale", "1", &m_fadeScale);
    AddIntProperty(kAttributes, "Draw Triangles", "1", &m_drawTriangles);
    AddResourceProperty(kAttributes, "Generator Shader", "0", &m_generatorShader);
    AddResourceProperty(kAttributes, "Render Shader", "0", &m_renderShader);
    m_lines.AddProperties(this, kLinesGroup, nullptr);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    SetName("Extruded Spline");
}

FwdExtrudedSplineGeometryNode::~FwdExtrudedSplineGeometryNode() = default;

void FwdExtrudedSplineGeometryNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ExtrudedSplineGeometryNode& node =
        ChooseEngineNode(engineNode, Fwd::ExtrudedSplineGeometryNode::m_nodeTypeId, m_node);
    // The cast gives null for an empty slot or another resource class, and a shader resource may
    // itself have no instance. Each of these cases ends at the node's default effect.
    const auto* shader = dynamic_cast<const ShaderResource*>(m_generatorShader);
    Fwd::BaseShader* effect = shader ? shader->GetShaderInstance() : nullptr;
    node.m_generatorShader = effect ? effect : node.GetDefaultGeneratorShader();
    // The integer settings are plain copies, so a changed value reaches the node when this method
    // next runs. The float settings below are bound by the address of the node's field instead.
    node.m_drawTriangles = m_drawTriangles;
    node.m_radialSegments = m_radialSegments;
    node.m_splineSegments = m_splineSegments;
    node.m_fadeAlpha = m_fadeAlpha;
    node.m_fadeScale = m_fadeScale;
    node.m_useSplineColours = m_useSplineColours;
    // The group and name pairs repeat those in the constructor, so renaming a property means
    // changing both places.
    BindPropertyEnvelope(kAttributes, "Radius", 0, &node.m_radius);
    BindPropertyEnvelope(kAttributes, "Max Visible Age", 0, &node.m_maxVisibleAge);
    BindPropertyEnvelope(kAttributes, "Fade Front Duration", 0, &node.m_fadeFrontDuration);
    BindPropertyEnvelope(kAttributes, "Fade Back Duration", 0, &node.m_fadeBackDuration);
    m_material.UpdateEnvelopes(this, &node.m_material);
    m_lines.UpdateEnvelopes(this, &node.m_lineParameters);
}

void FwdExtrudedSplineGeometryNode::OnPropertyChanged(FXBase::Property* property)
{
    // Done for whichever property changed; the argument is not examined here.
    UpdateEnvelopes(0.0f, 0.0f);
    m_material.OnPropertyChanged(property);
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdExtrudedSplineGeometryNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_material.QueryProperty(query) || m_lines.QueryProperty(query))
        return true;
    // These four integers act as on/off flags. The two segment counts are integers too, but they
    // are left out and go on to the base class.
    if (WrapperQueries::AnswerSwitch(query, {"Draw Triangles", "Use Spline Colours", "Fade Alpha", "Fade Scale"}))
        return true;
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        const std::string name = WrapperQueries::NameOf(query);
        if (name == "Generator Shader")
        {
            // The id is appended, so any ids already in the query stay.
            query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
            return true;
        }
        if (name == "Render Shader")
        {
            // The slot still reports its accepted class, although UpdateEngineNode does not pass
            // its value to the node.
            query.m_resourceClassIds.push_back(kUberShaderClassId);
            return true;
        }
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
