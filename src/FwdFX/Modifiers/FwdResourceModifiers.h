#pragma once

#include <cstdint>

#include "Fwd/Modifiers/TextureBlenderNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "Scenegraph/Modifiers/ResourceModifierNodes.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Replace Texture": an image's texture for the texture slots it is linked
// to, and a source of texture blenders. The texture is taken every frame,
// so a cleared resource clears it on the next one.
class FwdReplaceTextureNode : public FwdBaseModifier
{
public:
    FwdReplaceTextureNode();
    ~FwdReplaceTextureNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void Update(const FXBase::UpdateContext& context) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Replace Texture"; }

    Scenegraph::TextureResourceModifierNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_image = nullptr;
    float m_blend = 1.0f;
    float m_brightness = 1.0f;
    float m_contrast = 1.0f;
    Scenegraph::TextureResourceModifierNode m_node;
};

// "Replace Uber Shader": an uber-shader for the shader slots it is linked
// to, taken every frame.
class FwdReplaceShaderNode : public FwdBaseModifier
{
public:
    FwdReplaceShaderNode();
    ~FwdReplaceShaderNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void Update(const FXBase::UpdateContext& context) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Replace Shader"; }

    Scenegraph::ShaderResourceModifierNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    Scenegraph::ShaderResourceModifierNode m_node;
};

// "Texture Blender": its apply type and brightness, handed on every frame.
class FwdTextureBlender : public FwdBaseModifier
{
public:
    FwdTextureBlender();
    ~FwdTextureBlender() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void Update(const FXBase::UpdateContext& context) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Texture Blender"; }

    Fwd::TextureBlenderNode& GetNode() { return m_node; }

private:
    int32_t m_applyType = 1;
    float m_brightness = 1.0f;
    float m_contrast = 1.0f;
    Fwd::TextureBlenderNode m_node;
};

} // namespace Halvenmark::FwdFX
