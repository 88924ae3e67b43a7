#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Fwd/Video/VideoNodeGLTest.h"

namespace Halvenmark::Fwd::Test {

constexpr int32_t kDepthChainEndTime = 1000000;

// A video node that shows images of the test's own: an output copy and,
// when given, a secondary copy, as a node that ran this frame has them.
class DepthChainShowingNode : public VideoProcessingBaseNode
{
public:
    DepthChainShowingNode() { SetEndTime(kDepthChainEndTime); }
};

// A node below a source that records what its chain handed it.
class DepthChainRecordingNode : public VideoProcessingBaseNode
{
public:
    DepthChainRecordingNode() { SetEndTime(kDepthChainEndTime); }
    void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                       D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary) override
    {
        ++m_runs;
        m_inColour = inColour;
        m_inSecondary = inSecondary;
        VideoProcessingBaseNode::ProcessInputs(ctx, outColour, outSecondary, inColour, inSecondary);
    }
    int32_t m_runs = 0;
    D3D11::RenderTarget* m_inColour = nullptr;
    D3D11::RenderTarget* m_inSecondary = nullptr;
};

// The depth-camera nodes on the software rasteriser: flat images in cache
// targets, nodes driven directly or through their source's frame.
class DepthChainGLTest : public VideoNodeGLTest
{
protected:
    using Format = Platform::Gpu::Format;

    void ReleaseKept() override
    {
        for (auto& node : m_nodes)
            node->ResetState();
        m_leases.clear();
        m_nodes.clear();
        m_textures.clear();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    template <typename T>
    T& Make()
    {
        auto node = std::make_unique<T>();
        T& made = *node;
        made.SetEndTime(kDepthChainEndTime);
        m_nodes.push_back(std::move(node));
        return made;
    }
    // A cache target of one value in every channel, held by the test.
    D3D11::RenderTarget* Flat(uint32_t width, uint32_t height, Format format, float r, float g = 0.0f,
                              float b = 0.0f, float a = 1.0f)
    {
        m_leases.push_back(Cache().LeaseRenderTarget(width, height, format, 1));
        D3D11::RenderTarget* target = m_leases.back().Get();
        EXPECT_NE(target, nullptr);
        if (target)
            target->Clear(r, g, b, a);
        return target;
    }
    // A plain texture of 16-bit values.
    D3D11::Texture* Words(uint32_t width, uint32_t height, uint16_t value)
    {
        std::vector<uint16_t> words(size_t(width) * height, value);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R16_Uint, false, words.data(), width * 2));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // A plain R8G8B8A8 texture of the texels (A8B8G8R8 words).
    D3D11::Texture* Texels(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, texels.data(), width * 4));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // A video node whose output copy is a flat image, with a flat secondary
    // copy when a secondary depth is given.
    DepthChainShowingNode& Showing(uint32_t width, uint32_t height, float output, float secondary = -1.0f)
    {
        auto& node = Make<DepthChainShowingNode>();
        node.m_outputTarget = Cache().LeaseRenderTarget(width, height, Format::R32_Float, 1);
        node.m_outputTarget->Clear(output, output, output, output);
        node.m_outputTexture = node.m_outputTarget->m_texture.Get();
        if (secondary >= 0.0f)
        {
            node.m_secondaryOutputTarget = Cache().LeaseRenderTarget(width, height, Format::R32_Float, 1);
            node.m_secondaryOutputTarget->Clear(secondary, secondary, secondary, secondary);
            node.m_secondOutputTexture = node.m_secondaryOutputTarget->m_texture.Get();
        }
        return node;
    }
    // A node showing a plain texture, as image inputs read it.
    DepthChainShowingNode& ShowingTexture(D3D11::Texture* texture)
    {
        auto& node = Make<DepthChainShowingNode>();
        node.m_outputTexture = texture;
        return node;
    }
    void GiveBack(D3D11::RenderTarget* target)
    {
        if (target)
            Cache().UnlockRenderTarget(target);
    }
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    uint32_t TexelOf(D3D11::Texture* texture, uint32_t x = 0, uint32_t y = 0)
    {
        return Platform::Gpu::Test::TexelRGBA8(Read(*texture), texture->m_desc.width, x, y);
    }
    uint32_t TexelOf(D3D11::RenderTarget* target, uint32_t x = 0, uint32_t y = 0)
    {
        return TexelOf(target->m_texture.Get(), x, y);
    }
    float FloatOf(D3D11::RenderTarget* target, uint32_t x = 0, uint32_t y = 0)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        float value = 0.0f;
        std::memcpy(&value, bytes.data() + (size_t(y) * target->m_desc.width + x) * 4, 4);
        return value;
    }
    // A value the shader holds now, by semantic.
    template <typename T>
    static T BoundValue(VisionProcessingUtils& utils, const char* semantic)
    {
        T value{};
        BaseShader* shader = utils.GetShader();
        EXPECT_NE(shader, nullptr);
        D3D11::ShaderParam* param = shader ? shader->GetParamBySemantic(semantic) : nullptr;
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(shader->GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value))) << semantic;
        }
        return value;
    }
    template <typename Node>
    static std::vector<std::string> InputNames(Node& node)
    {
        Core::NodeInput* items[32] = {};
        std::vector<std::string> names;
        const int32_t count = node.GetInputs(items, 32);
        for (int32_t i = 0; i < count; ++i)
            names.emplace_back(items[i]->GetName());
        return names;
    }
    template <typename Node>
    static std::vector<std::string> EnvelopeNames(Node& node)
    {
        Core::Envelope* items[32] = {};
        std::vector<std::string> names;
        const int32_t count = node.GetEnvelopes(items, 32);
        for (int32_t i = 0; i < count; ++i)
            names.emplace_back(items[i]->m_name);
        return names;
    }
    // One frame as the scene gives it: the update and the traversal submit,
    // the pre-render list runs, the frame ends. Answers the jobs queued.
    int32_t RunFrame(VideoProcessingBaseNode& source)
    {
        source.Update(m_ctx, m_manager.get());
        source.SubmitRenderJobs(m_ctx, m_manager.get());
        const int32_t queued = m_manager->m_preRenderJobs.GetCount();
        m_manager->RenderPreRenderOperations(m_ctx);
        m_manager->ResetFrame();
        return queued;
    }

    std::vector<std::unique_ptr<Scenegraph::BaseNode>> m_nodes;
    std::vector<D3D11::RenderTargetLease> m_leases;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

} // namespace Halvenmark::Fwd::Test
