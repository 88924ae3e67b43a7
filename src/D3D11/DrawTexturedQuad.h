#pragma once

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Math/Colour.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/Renderer/RenderDeviceListener.h"

namespace Halvenmark::D3D11 {

class Shader;
class Texture;

// Draws one screen-aligned or transformed quad per call, textured or flat,
// into whatever targets and viewport are bound. No vertex buffer: every draw
// is six vertices whose corners the effect derives from the vertex index.
// Rectangles are in 0..1 with y up: (x0, y0, x1, y1).
class DrawTexturedQuad : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    DrawTexturedQuad();
    ~DrawTexturedQuad() override;

    // Compiles the effect; false (with a warning) when it already exists.
    bool Create();

    void Draw(Texture* texture, const Core::Vector2& scale, const Core::Vector2& offset, bool linearFiltering,
              const Core::Colour& borderColour);
    void DrawTransformed(Texture* texture, const Core::Matrix& transform, const Core::Colour& quadColour,
                         const Core::Colour& borderColour);
    void DrawRect(Texture* texture, const Core::Vector4& sourceRect, const Core::Vector4& destRect);
    // Sets the alpha of every covered pixel to 1 and keeps its colour.
    void ClearAlpha(const Core::Vector2& scale, const Core::Vector2& offset, const Core::Colour& colour);
    void DrawUntexturedBlend(const Core::Vector2& scale, const Core::Vector2& offset, const Core::Colour& colour);
    void DrawUntexturedRect(const Core::Vector4& destRect, const Core::Colour& colour);

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override { return 0; }

    Shader* GetShader() const { return m_shader.Get(); }

private:
    // Selects the technique and draws six vertices per pass.
    void Run(const char* technique);
    // An untextured quad of the colour, scaled and offset, by the technique.
    void RunColoured(const Core::Vector2& scale, const Core::Vector2& offset, const Core::Colour& colour,
                     const char* technique);
    void SetParam(const char* semantic, Texture* texture);
    template <typename T>
    void SetParam(const char* semantic, const T& value);

    Core::Ref<Shader> m_shader;
};

} // namespace Halvenmark::D3D11
