#pragma once

#include <cstdint>

#include "Fwd/Modifiers/TextureBlenderNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Modifiers/ResourceModifierNodes.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Replace Texture": an image's texture for the texture slots it is linked
// to, and a source of texture blenders. The texture is taken every frame,
// so a cleared resource clears it on the next one.
class FwdReplaceTextureNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::TextureResourceModifierNode>
{
public:
    FwdReplaceTextureNode();
    ~FwdReplaceTextureNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Replace Texture"; }

private:
    FXBase::Resource* m_image = nullptr;
    float m_blend = 1.0f;
    float m_brightness = 1.0f;
    float m_contrast = 1.0f;
};

// "Replace Uber Shader": an uber-shader for the shader slots it is linked
// to, taken every frame.
class FwdReplaceShaderNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::ShaderResourceModifierNode>
{
public:
    FwdReplaceShaderNode();
    ~FwdReplaceShaderNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Replace Shader"; }

private:
    FXBase::Resource* m_shader = nullptr;
};

// "Texture Blender": its apply type and brightness, handed on every frame.
class FwdTextureBlender : public FwdEngineWrapper<FwdBaseModifier, Fwd::TextureBlenderNode>
{
public:
    FwdTextureBlender();
    ~FwdTextureBlender() override;

    void Update(const FXBase::UpdateContext& context) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Texture Blender"; }

private:
    int32_t m_applyType = 1;
    float m_brightness = 1.0f;
    float m_contrast = 1.0f;
};

} // namespace Halvenmark::FwdFX
