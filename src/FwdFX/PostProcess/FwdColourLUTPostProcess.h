#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Colour/ColourLUTPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of "Apply Colour LUT": the blend and channel
// properties of image effects, the cube lookup-table resource, the working
// colour space and the effect replacing the built-in one.
class FwdColourLUTPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Apply Colour LUT";
    static constexpr int32_t kNodeShape = 7;

    FwdColourLUTPostProcess();
    ~FwdColourLUTPostProcess() override;

    // The video-processing base's update, then on the given post-process
    // node (or the wrapper's own): the shader, and on a LUT node the table
    // of the "Cube LUT" resource and the working colour space.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::ColourLUTPostProcess& GetNode() { return m_node; }

private:
    Fwd::ColourLUTPostProcess m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    FXBase::Resource* m_cubeLUT = nullptr;
    int32_t m_workingSpace = 0;
};

} // namespace Halvenmark::FwdFX
