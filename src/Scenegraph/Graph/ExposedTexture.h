#pragma once

#include "Scenegraph/Graph/ExposedResource.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Scenegraph {

// A texture slot; neither texture is owned.
class ExposedTexture : public ExposedResource
{
public:
    void ResetToDefault(float) override { m_currentTexture = m_defaultTexture; }
    int32_t GetResourceType() const override { return Texture; }

    D3D11::Texture* m_defaultTexture = nullptr;
    D3D11::Texture* m_currentTexture = nullptr;
};

} // namespace Halvenmark::Scenegraph
