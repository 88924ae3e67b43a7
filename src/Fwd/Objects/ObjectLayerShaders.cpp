/*
 * Fetches the two effects from the current render services, each under its own key with the
 * embedded source text to build it from, and holds a shared reference to each until destruction.
 */
#include "Fwd/Objects/ObjectLayerShaders.h"

#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kObjectSubdivisionShaderSource[];
extern const char kObjectDeformShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

ObjectLayerShaders::ObjectLayerShaders()
{
    RenderServices* services = RenderServices::Current();
    // Both references then stay null and so do the getters' results, which callers have to test
    // before use.
    if (!services)
        return;
    m_subdivision = services->SharedEffect("ObjectLayerShaders/subdivisionShader", "ObjectSubdivisionShader",
                                           EmbeddedEffectText::kObjectSubdivisionShaderSource);
    m_deform = services->SharedEffect("ObjectLayerShaders/deformShader", "ObjectDeformShader",
                                      EmbeddedEffectText::kObjectDeformShaderSource);
}

ObjectLayerShaders::~ObjectLayerShaders()
{
    m_deform.Reset();
    m_subdivision.Reset();
}

} // namespace Halvenmark::Fwd
