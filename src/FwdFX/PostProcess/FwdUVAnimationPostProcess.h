/*
 * Declares a pair of wrappers that each own an engine node and the storage behind its properties.
 * The properties write to the members, and UpdateEngineNode moves the values on to an engine node.
 */
#pragma once

#include <cstdint>

#include "Fwd/PostProcess/ImageCompression/UVAnimationPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of UV-animation packing: "Active", the packing "Mode"
// ("RGB (12 Bit)" by default), "Flip V" and the bound "Quantisation".
class FwdCompressUVAnimationProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Compress UV Animation";

    FwdCompressUVAnimationProcessNode();
    ~FwdCompressUVAnimationProcessNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    // Hands out the wrapper's own node, even if the last update wrote to a different one.
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::CompressUVAnimationPostProcessNode& GetNode() { return m_node; }

private:
    // Held by value, so pointers and references from the two getters are good only while the
    // wrapper lives.
    Fwd::CompressUVAnimationPostProcessNode m_node;
    int32_t m_mode = Fwd::kUVAnimation12Bit;
    int32_t m_flipV = 0;
    // Storage for the property; the engine's value comes through the bound envelope instead.
    float m_quantisation = 0.0f;
};

// The document side of unpacking: "Active" and the packing "Mode".
class FwdDecompressUVAnimationProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Decompress UV Animation";

    FwdDecompressUVAnimationProcessNode();
    ~FwdDecompressUVAnimationProcessNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::DecompressUVAnimationPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::DecompressUVAnimationPostProcessNode m_node;
    // Starts at the same mode as the compressing wrapper.
    int32_t m_mode = Fwd::kUVAnimation12Bit;
};

} // namespace Halvenmark::FwdFX
