#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Video/VideoColourAndDepthSourceNode.h"
#include "Fwd/Video/VideoGeometryImageSourceNode.h"
#include "Fwd/Video/VideoMultiplexSourceNode.h"
#include "Fwd/Video/VideoNDISourceNode.h"
#include "Fwd/Video/VideoRealsenseStreamSourceNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

// The wrappers of the sources that bring network, device and other nodes'
// images into a video chain: the network-video (NDI) source, the
// multiplexer, the colour-and-depth and geometry-image sources and the
// depth stream of a streaming server.

namespace Halvenmark::FwdFX {

// The network-video source. "NDI Source" is a one-shot picker: choosing a
// discovered source copies its name and address into the two string
// properties (what the project keeps and the engine node receives) and
// shows "<None>" again.
class FwdVideoNDISourceNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video NDI Source";
    static constexpr const char* kSource = "NDI Source";
    static constexpr const char* kSourceName = "NDI Source Name";
    static constexpr const char* kSourceIP = "NDI Source IP";
    // The picker's "<None>" item.
    static constexpr int32_t kNoSource = -1;
    // Shown among the sources in the node graph.
    static constexpr int32_t kSourceNodeShape = 5;

    FwdVideoNDISourceNode();
    ~FwdVideoNDISourceNode() override;

    // The frame's update, then the two strings into the given NDI source
    // node, or the own one.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool CanBeParented() const override { return false; }
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoNDISourceNode& GetNode() { return m_node; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;

private:
    // Copies discovered source `m_selector` into the two strings and resets
    // the picker; nothing when there is no such source.
    void TakePickedSource();

    Fwd::VideoNDISourceNode m_node;
    int32_t m_selector = 0;
    std::string m_sourceName;
    std::string m_sourceIP;
};

// Starts the chain with the "Sources" image "Source Index" chooses.
class FwdVideoMultiplexSourceNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Multiplex Sources";
    static constexpr const char* kDefaultName = "Video Multiplex Source";

    FwdVideoMultiplexSourceNode();
    ~FwdVideoMultiplexSourceNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoMultiplexSourceNode& GetNode() { return m_node; }

private:
    Fwd::VideoMultiplexSourceNode m_node;
    float m_sourceIndex = 0.0f;
};

// A colour image keyed by a depth image between two planes.
class FwdVideoColourAndDepthSourceNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video ColourAndDepth Source";
    static constexpr const char* kDefaultName = "Video Colour And Depth Source";
    // How far, in depth pixels, the colour image may be moved.
    static constexpr float kOffsetRange = 10.0f;

    FwdVideoColourAndDepthSourceNode();
    ~FwdVideoColourAndDepthSourceNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoColourAndDepthSourceNode& GetNode() { return m_node; }

private:
    Fwd::VideoColourAndDepthSourceNode m_node;
    float m_nearPlane = 0.0f;
    float m_farPlane = 1.0f;
    float m_depthClipHardness = 1.0f;
    float m_offsetX = 0.0f;
    float m_offsetY = 0.0f;
    int32_t m_outputDepth = 0;
};

// Passes a geometry image on beside an opaque white colour image.
class FwdVideoGeometryImageSourceNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video GeometryImage Source";
    static constexpr const char* kDefaultName = "Video Geometry Image Source";

    FwdVideoGeometryImageSourceNode();
    ~FwdVideoGeometryImageSourceNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoGeometryImageSourceNode& GetNode() { return m_node; }

private:
    Fwd::VideoGeometryImageSourceNode m_node;
    float m_clipMin = -5000.0f;
    float m_clipMax = 5000.0f;
};

// The depth frames a streaming server sends to one port. "Edge Fade Width"
// is kept and saved for projects that carry it; nothing in the engine
// reads it.
class FwdVideoRealsenseStreamSourceNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Realsense Stream Source";

    FwdVideoRealsenseStreamSourceNode();
    ~FwdVideoRealsenseStreamSourceNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // True only while the device's streamer handler exists and the
    // streaming client library is loaded.
    bool IsValid() const override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoRealsenseStreamSourceNode& GetNode() { return m_node; }

private:
    Fwd::VideoRealsenseStreamSourceNode m_node;
    float m_nearPlane = 0.0f;
    float m_farPlane = 1.0f;
    float m_depthClipHardness = 1.0f;
    float m_edgeFadeWidth = 0.2f;
    float m_depthScale = 1.0f;
    int32_t m_outputDepth = 0;
    int32_t m_streamPort = 0;
    int32_t m_holeFillIterations = 0;
};

} // namespace Halvenmark::FwdFX
