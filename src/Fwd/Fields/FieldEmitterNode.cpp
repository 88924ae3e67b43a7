/*
 * Gives emitters the shared quad they draw with, left null when there is no device or no current
 * services, and unbinds geometry before letting its reference go.
 */
#include "Fwd/Fields/FieldEmitterNode.h"

#include "D3D11/DeviceAccess.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/GeometryFactories.h"

namespace Halvenmark::Fwd {

namespace {
constexpr const char* kEmitterQuadKey = "FieldEmitterNode/quadGeometry";
}

FieldEmitterNode::FieldEmitterNode()
{
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        m_quadGeometry = services->Shared<BaseGeometry>(
            kEmitterQuadKey, [] { return CreateQuadGeometry(false, false, false); });
}

FieldEmitterNode::~FieldEmitterNode()
{
    if (m_quadGeometry)
        BaseGeometry::UnbindAll();
    m_quadGeometry.Reset();
}

} // namespace Halvenmark::Fwd
