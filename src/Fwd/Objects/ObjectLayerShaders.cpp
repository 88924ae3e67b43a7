#include "Fwd/Objects/ObjectLayerShaders.h"

#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kObjectSubdivisionShaderSource[];
extern const char kObjectDeformShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

BaseShader* g_subdivisionShader = nullptr;
BaseShader* g_deformShader = nullptr;

} // namespace

ObjectLayerShaders::ObjectLayerShaders()
{
    m_subdivision = TakeSharedComputeEffect(g_subdivisionShader, "ObjectSubdivisionShader",
                                            EmbeddedEffectText::kObjectSubdivisionShaderSource, nullptr);
    m_deform = TakeSharedComputeEffect(g_deformShader, "ObjectDeformShader",
                                       EmbeddedEffectText::kObjectDeformShaderSource, nullptr);
}

ObjectLayerShaders::~ObjectLayerShaders()
{
    DropSharedComputeEffect(m_deform, g_deformShader);
    DropSharedComputeEffect(m_subdivision, g_subdivisionShader);
}

} // namespace Halvenmark::Fwd
