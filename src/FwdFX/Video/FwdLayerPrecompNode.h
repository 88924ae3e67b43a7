#pragma once

#include <cstdint>
#include <string>

#include "FXBase/Document/LayerPrecompNode.h"
#include "Fwd/Video/LayerPrecompSourceNode.h"

namespace Halvenmark::FwdFX {

// Renders another layer of the document offscreen, at a time of its own,
// and hands the picture to its engine node, which starts a video chain
// from it. The settings are the base's; this node adds the engine node,
// the rendering and the thumbnail.
class FwdLayerPrecompNode : public FXBase::LayerPrecompNode
{
public:
    static constexpr const char* kTypeName = "Layer Precomp";
    static constexpr uint32_t kNodeColour = 0xD5CA97;
    static constexpr uint32_t kFurtherColour = 0xB4AA78;
    static constexpr int32_t kNodeShape = 8;
    // The sides of the offscreen picture.
    static constexpr uint32_t kMinSide = 4;
    static constexpr uint32_t kMaxSide = 16384;

    // The source layer's times of one frame, hundredths of a second.
    struct SourceTimes
    {
        double first = 0.0;
        double second = 0.0;
    };

    FwdLayerPrecompNode();
    ~FwdLayerPrecompNode() override;

    // The preview flags on the given node when it is a layer precomp
    // source (else the own one); the three envelopes always on the own.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void Render(const FXBase::RenderContext& context) override;
    std::string& GetInfoText(std::string& out) override;
    bool AcceptsChildType(uint32_t typeId) override;
    bool RequestThumbnail() override;
    void DrawThumbnail(const FXBase::Rect& rect) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    const char* GetNodeTypeName() const { return kTypeName; }
    Fwd::LayerPrecompSourceNode& GetNode() { return m_node; }
    uint32_t GetFurtherColour(int32_t index) const { return index == 0 || index == 1 ? kFurtherColour : 0; }

    // The source layer's times for the context under "Time Mode", with the
    // offset added and, with "Looping", wrapped past the loop start within
    // a source layer of `length` hundredths.
    SourceTimes MapTimes(const FXBase::RenderContext& context, double speed, double offset, double length) const;
    // Where looping starts: "Loop Start Time", but at most the last
    // hundredth of the layer.
    static double LoopStart(int32_t loopStartTime, double length);
    // A side of the picture: the asked one when above 0 (at most kMaxSide),
    // else the viewport's; never below kMinSide.
    static uint32_t RenderSide(int32_t asked, uint32_t viewportSide);

private:
    Fwd::LayerPrecompSourceNode m_node;
};

} // namespace Halvenmark::FwdFX
