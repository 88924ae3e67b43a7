#pragma once

#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

// The two compute effects of object layers, shared by every holder in the
// process: "ObjectSubdivisionShader" for subdivision steps and
// "ObjectDeformShader" for smoothing and normal and tangent passes. The first
// holder with a device compiles them; later devices load the kept
// compilation. Without a device the holder has neither.
class ObjectLayerShaders
{
public:
    ObjectLayerShaders();
    ~ObjectLayerShaders();
    ObjectLayerShaders(const ObjectLayerShaders&) = delete;
    ObjectLayerShaders& operator=(const ObjectLayerShaders&) = delete;

    BaseShader* GetSubdivisionShader() const { return m_subdivision.Get(); }
    BaseShader* GetDeformShader() const { return m_deform.Get(); }

private:
    SharedRef<BaseShader> m_subdivision;
    SharedRef<BaseShader> m_deform;
};

} // namespace Halvenmark::Fwd
