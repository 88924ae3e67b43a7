#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "PlainGlEffectPasses.h"
#include "Base/Ref.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Bench {

// The engine's half of a distance-graph benchmark: the graph below `root`
// compiled once against a grid template whose kernel writes one distance a
// point into "GRIDDISTANCES", and the frame a root runs each time (the layout
// test, the binding, the dispatch), counting the heap blocks of the binding
// and of the whole frame while asked to.
struct GeneratedGraphGrid
{
    Scenegraph::Node root;
    Core::Ref<Fwd::BaseShader> templateShader;
    Fwd::GeneratedProceduralShader generated;
    Core::Ref<D3D11::StructuredBuffer> distances;
    Fwd::RenderContext ctx;
    uint64_t bindingBlocks = 0, frameBlocks = 0;
    bool rebuildAsked = false;

    // An empty string, or what kept the shader from being made. The table
    // must hold `paramCount` entries, one a node (or a node's copy).
    std::string CreateGrid(const char* templateName, const char* templateText, int32_t paramCount,
                           uint32_t points)
    {
        templateShader = Fwd::GeneratedProceduralShader::CreateTemplate(templateName, templateText);
        if (!templateShader)
            return "the template did not preprocess";
        generated.CompileForInput(templateShader.Get(), &root, false, false);
        Fwd::BaseShader* shader = generated.GetCompiledShader();
        if (!shader || !shader->GetEffect())
            return "the generated shader did not compile: " + (shader ? shader->GetLastError() : std::string());
        if (generated.GetParams().GetCount() != paramCount)
            return "the table does not hold the graph's nodes";
        distances = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        if (!distances->Create(points, sizeof(float), false, true, nullptr))
            return "no distance buffer";
        D3D11::ShaderParam* out = shader->GetParamBySemantic("GRIDDISTANCES");
        if (!out)
            return "the generated shader lacks its output";
        out->Set(distances->m_unorderedAccessView.Get());
        shader->SetTechnique(shader->GetTechnique(0));
        return {};
    }
    void FrameGrid(uint32_t groups, bool counting)
    {
        Fwd::BaseShader* shader = generated.GetCompiledShader();
        {
            Testing::AllocationCounter counter;
            if (generated.NeedsRebuild(templateShader.Get(), &root))
                rebuildAsked = true;
            generated.BindParams(ctx, nullptr, false);
            if (counting)
                bindingBlocks += counter.GetCount();
        }
        Testing::AllocationCounter counter;
        shader->Dispatch(ctx, groups, groups, groups);
        SharedRenderDevice().context->Flush();
        glFinish();
        if (counting)
            frameBlocks += counter.GetCount();
    }
    std::vector<float> Read() const
    {
        const std::vector<uint8_t> bytes = EngineBufferBytes(SharedRenderDevice(), distances.Get());
        std::vector<float> values(bytes.size() / sizeof(float));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
        return values;
    }
};

} // namespace Halvenmark::Bench
