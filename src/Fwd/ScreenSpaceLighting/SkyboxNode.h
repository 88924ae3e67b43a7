#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the screen-space lighting family's skybox: the members its
// callers write directly. The environment target is a locked render target,
// rebuilt after it is released. The family's own node replaces it.
class SkyboxNode : public Scenegraph::Node
{
public:
    enum ImageSourceMapping : int32_t
    {
        DualParabaloid = 0,
        Spherical = 1,
        Equirectangular = 2,
    };
    static constexpr int32_t kDefaultResolution = 1024;

    D3D11::Texture* m_imageTexture = nullptr;
    D3D11::RenderTarget* m_environmentTarget = nullptr;
    int32_t m_skyboxResolution = kDefaultResolution;
    bool m_dynamic = false;
    bool m_stereoscopic = false;
    Scenegraph::Envelope m_size{"Size", 1.0f};
    int32_t m_imageSourceMapping = DualParabaloid;
    Scenegraph::Envelope m_sourceScaleX{"Source Scale X", 1.0f};
    Scenegraph::Envelope m_sourceScaleY{"Source Scale Y", 1.0f};
    float m_heading = 0.0f;
};

} // namespace Halvenmark::Fwd
