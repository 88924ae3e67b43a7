#pragma once

#include "Base/Ref.h"
#include "Scenegraph/Objects/MappingNode.h"

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;

// The engine's mapping node: besides cameras, a perspective mapping can
// project through the view of a render-to-texture node, the view with
// which that node last rendered.
class MappingNode : public Scenegraph::MappingNode
{
public:
    static constexpr const char* kShaderName = "EditorVisualiseMappingShader";

    MappingNode();
    ~MappingNode() override;

    Core::Matrix& GetMappingMatrix(Core::Matrix& out, Scenegraph::RenderContext& ctx) override;
    // The editor's translucent guide of the projection: a plane, a box or a
    // sphere; the direct and perspective types have none.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // The guide's technique for the type, or null when it draws none.
    static const char* GuideTechnique(int32_t mappingType);

private:
    void TakeSharedObjects();
    BaseGeometry* GuideGeometry(int32_t mappingType) const;

    Core::Ref<BaseShader> m_shader;
    Core::Ref<BaseGeometry> m_plane;
    Core::Ref<BaseGeometry> m_box;
    Core::Ref<BaseGeometry> m_sphere;
};

} // namespace Halvenmark::Fwd
