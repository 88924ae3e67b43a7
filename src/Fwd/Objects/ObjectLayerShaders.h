#pragma once

#include "Base/Ref.h"

namespace Halvenmark::Fwd {

class BaseShader;

// The two compute effects of object layers, shared by every holder in the
// process: "ObjectSubdivisionShader" for subdivision steps and
// "ObjectDeformShader" for smoothing and normal and tangent passes. The first
// holder compiles them; later devices load the kept compilation.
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
    Core::Ref<BaseShader> m_subdivision;
    Core::Ref<BaseShader> m_deform;
};

} // namespace Halvenmark::Fwd
