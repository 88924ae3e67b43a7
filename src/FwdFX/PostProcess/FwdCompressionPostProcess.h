#pragma once

#include "Fwd/PostProcess/ImageCompression/DXTCompressionPostProcess.h"
#include "Fwd/PostProcess/ImageCompression/QRTCompressionPostProcess.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the block compressors shown as post effects: an
// effect shader that replaces the built-in one and "Active", nothing else.
// Both compressors publish the same two properties; only the engine class
// and the type name differ.
template <typename Engine>
class FwdCompressionPostProcess : public FwdEngineWrapper<FwdBaseModifier, Engine>
{
public:
    static constexpr int32_t kNodeShape = 7;

    explicit FwdCompressionPostProcess(const char* typeName);
    ~FwdCompressionPostProcess() override;

    // The modifier base's update, then on the given post-process node (or
    // the wrapper's own): "Active" drives the engine's "Active" envelope,
    // and the chosen "Shader" resource's effect replaces the built-in one
    // (none chosen: the built-in one again).
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    FXBase::Resource* m_shaderResource = nullptr;
    float m_activeValue = 1.0f;
};

class FwdDXTCompressionPostProcess : public FwdCompressionPostProcess<Fwd::DXTCompressionPostProcess>
{
public:
    static constexpr const char* kTypeName = "DXT Compression";

    FwdDXTCompressionPostProcess() : FwdCompressionPostProcess(kTypeName) {}
    const char* GetNodeTypeName() const override { return kTypeName; }
};

class FwdQRTCompressionPostProcess : public FwdCompressionPostProcess<Fwd::QRTCompressionPostProcess>
{
public:
    static constexpr const char* kTypeName = "QRT Compression";

    FwdQRTCompressionPostProcess() : FwdCompressionPostProcess(kTypeName) {}
    const char* GetNodeTypeName() const override { return kTypeName; }
};

extern template class FwdCompressionPostProcess<Fwd::DXTCompressionPostProcess>;
extern template class FwdCompressionPostProcess<Fwd::QRTCompressionPostProcess>;

} // namespace Halvenmark::FwdFX
