/*
 * Declares five wrappers with the same shape, each pairing an engine warp node held by value with
 * the storage for its document properties. The constructor connects that storage to named
 * properties, and UpdateEngineNode carries the settings to the engine node it is given or to the
 * wrapper's own. The float arrays have no names of their own: their slots follow the property
 * tables in the source file, so array and table must change together.
 */
#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Warp/CurlNoiseImageWarpNode.h"
#include "Fwd/PostProcess/Warp/RippleImageWarpNode.h"
#include "Fwd/PostProcess/Warp/SineImageWarpNode.h"
#include "Fwd/PostProcess/Warp/TurbulenceImageWarpNode.h"
#include "Fwd/PostProcess/Warp/TwirlImageWarpNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document sides of the noise and wave warps. Each declares the blend
// and channel properties of image effects (alpha affected by default, as
// every warp moves alpha too), its own "Attributes" bound to the engine's
// envelopes, and last the "Shader" that replaces the built-in effect.

class FwdCurlNoiseImageWarpNode : public FwdBaseVideoProcessingNode
{
public:
    // Returned by GetNodeTypeName; the display name below is what the constructor passes to the
    // base and to SetName.
    static constexpr const char* kTypeName = "Curl Noise Warp";
    static constexpr const char* kDisplayName = "Curl Noise Warp";

    FwdCurlNoiseImageWarpNode();
    ~FwdCurlNoiseImageWarpNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    // Points at a member, so the result is never null and is valid only as long as the wrapper
    // lives.
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::CurlNoiseImageWarpNode& GetNode() { return m_node; }

private:
    // Held by value: created and destroyed with the wrapper, and used by the update when no other
    // engine node is chosen.
    Fwd::CurlNoiseImageWarpNode m_node;
    // Slots 0 to 3 hold displacement amount, noise scale, falloff range and simulation speed. The
    // zeros are placeholders, as the defaults stand in the table.
    float m_values[4] = {};
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

class FwdTurbulenceImageWarpNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Turbulence Warp";
    static constexpr const char* kDisplayName = "Turbulence Warp";

    FwdTurbulenceImageWarpNode();
    ~FwdTurbulenceImageWarpNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::TurbulenceImageWarpNode& GetNode() { return m_node; }

private:
    Fwd::TurbulenceImageWarpNode m_node;
    // One slot for each turbulence property, from displacement amount in slot 0 to animation rate
    // in slot 6.
    float m_values[7] = {};
    // Kept apart from the float array because it is an integer and is copied to the engine, not
    // bound.
    int32_t m_updateTimeMode = 1;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

class FwdSineImageWarpNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Sine Warp";
    // The one wrapper of the five whose display name and type name differ, so code must not use
    // one in place of the other.
    static constexpr const char* kDisplayName = "Sine Deformer";

    FwdSineImageWarpNode();
    ~FwdSineImageWarpNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::SineImageWarpNode& GetNode() { return m_node; }

private:
    Fwd::SineImageWarpNode m_node;
    // The axis scales come first here, so the displacement amount is in slot 2, not in slot 0 as
    // in the other warps that have one.
    float m_values[7] = {};
    int32_t m_updateTimeMode = 1;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

class FwdRippleImageWarpNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Ripple";
    static constexpr const char* kDisplayName = "Ripple";

    FwdRippleImageWarpNode();
    ~FwdRippleImageWarpNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::RippleImageWarpNode& GetNode() { return m_node; }

private:
    Fwd::RippleImageWarpNode m_node;
    // Seven slots in table order, with the ripple's own settings in slots 3 to 6.
    float m_values[7] = {};
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

class FwdTwirlWarpNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Twirl Image Warp";
    static constexpr const char* kDisplayName = "Twirl Image Warp";

    FwdTwirlWarpNode();
    ~FwdTwirlWarpNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::TwirlImageWarpNode& GetNode() { return m_node; }

private:
    Fwd::TwirlImageWarpNode m_node;
    // Slot 0 is the radial scale, slot 1 the angle offset, and slots 2 and 3 the centre's X and Y.
    float m_values[4] = {};
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
