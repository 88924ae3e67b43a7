#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::D3D11 {
class ShaderParam;
class ShaderTechnique;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

// A post effect that runs a user's effect instead of one built into the
// program: its technique "ApplyPostProcess" (else its first) draws one
// full-screen triangle over the layer's image into a new target of the same
// shape, which becomes the image. Every scalar variable of the effect that
// the engine does not fill from its semantic becomes a user parameter with
// an envelope of its own, listed after "Active" and "Blend Amount", so the
// document can animate it by name.
class CustomShaderPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kTechniqueName = "ApplyPostProcess";
    // The GPU timer's name for the effect's draw.
    static constexpr const char* kProfileName = "CustomShaderPostEffect";

    CustomShaderPostProcess();
    ~CustomShaderPostProcess() override;

    // "Active", "Blend Amount", then the parameter envelopes in order.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Render on the layer's image, which then holds the result.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // The image passes unchanged while the node is inactive, "Active" is
    // below 0.1, or there is no effect or technique to run.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    bool IsImageProcessor() const override { return false; }

    // Rediscovers the user parameters of m_shader: the scalar variables
    // (one component, not an array) that no semantic of the engine's table
    // binds, in the effect's order, each with an envelope at 0. Called when
    // the effect is replaced; the envelopes of the previous effect go.
    void RebuildParameters();

    int32_t GetNumParameters() const { return static_cast<int32_t>(m_parameterNames.size()); }
    const std::string& GetParameterName(int32_t index) const { return m_parameterNames[size_t(index)]; }
    Scenegraph::Envelope& GetParameterEnvelope(int32_t index) { return *m_parameterEnvelopes[size_t(index)]; }

    // The technique a draw runs: "ApplyPostProcess", else the first; null
    // without an effect or techniques.
    static D3D11::ShaderTechnique* ChooseTechnique(BaseShader* shader);
    // Whether the effect variable behind a parameter is a plain scalar.
    static bool IsScalarVariable(BaseShader& shader, const D3D11::ShaderParam& param);

private:
    // The variables the user sets, each envelope named by the text of the
    // same index, which the names own: the names are reserved to their
    // final count before the first is added, so no name moves while an
    // envelope points at it.
    std::vector<std::unique_ptr<Scenegraph::Envelope>> m_parameterEnvelopes;
    std::vector<std::string> m_parameterNames;
};

} // namespace Halvenmark::Fwd
