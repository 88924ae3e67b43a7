#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the texture-generator family's base: the settings its
// document wrapper writes, its output texture (null before it generated
// one) and the flags through which readers and the wrapper ask it to
// render. The family's own work completes it with the generation itself.
class BaseGeneratorNode : public Scenegraph::Node, public TextureSource
{
public:
    static constexpr uint32_t m_nodeTypeId = 1823;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // Asks for a generation and gives the output texture so far.
    D3D11::Texture* GetSourceTexture(RenderContext&, bool) override
    {
        m_generateRequested = 1;
        return GetOutputTexture();
    }

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
        for (Scenegraph::Envelope* envelope : {&m_active, &m_blendAmount})
            Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
        return count;
    }

    // The texture of the output render target, or null.
    D3D11::Texture* GetOutputTexture() const { return m_outputTexture; }
    // Starts the generator's time again; derived generators also drop the
    // state they built up.
    virtual void Reset() { m_accumulatedTime = 0.0; }
    // Renders the generator's image into the target of the slot (a
    // render-to-texture node above it hands over its fresh texture); the
    // generator may put another target into the slot. Nothing here.
    virtual void Generate2D(RenderContext& /*ctx*/, D3D11::RenderTarget*& /*target*/) {}

    // Not owned: the output target's texture once the generator rendered.
    D3D11::Texture* m_outputTexture = nullptr;
    // Set by readers of the output (and by thumbnails and exports) that need
    // it this frame.
    uint8_t m_generateRequested = 0;
    // Set when the settings changed, so the generator renders again.
    bool m_regenerate = false;
    bool m_preview = false;
    bool m_previewAlpha = false;
    bool m_thumbnailShown = false;

    Scenegraph::Envelope m_active{"Active", 1.0f};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_blendMode = 1;
    int32_t m_updateTimeMode = 0;
    int32_t m_staticImage = 0;
    int32_t m_width = 256;
    int32_t m_height = 256;
    // Not owned; null for the generator's built-in shading.
    Shader* m_shader = nullptr;
    // Seconds of running time, for generators that run rather than follow
    // the timecode.
    double m_accumulatedTime = 0.0;
};

} // namespace Halvenmark::Fwd
