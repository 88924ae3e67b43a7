#pragma once

#include <cstdint>
#include <memory>

#include "Core/System/Array.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// The engine half of a script node: one value envelope per number parameter
// of the script, in parameter order, and the per-frame hooks through which
// the script runs. This class runs nothing; the script-holding subclass
// fills the hooks.
class JavascriptNode : public BaseNode
{
public:
    JavascriptNode();
    ~JavascriptNode() override;

    // Appends a value envelope named name. The text is not copied: it is
    // the parameter property's name, which outlives the envelope (the
    // envelopes are rebuilt whenever the parameters are).
    void AddEnvelope(const char* name);
    void ClearEnvelopes();
    // The first parameter envelope whose name equals name exactly.
    Scenegraph::Envelope* FindEnvelope(const char* name) const;
    int32_t GetParameterCount() const { return m_parameters.GetCount(); }
    Scenegraph::Envelope* GetParameter(int32_t index) const
    {
        return index >= 0 && index < m_parameters.GetCount() ? m_parameters[index] : nullptr;
    }

    // Only the parameter envelopes.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Runs the script at each engine update, which the engine repeats per
    // motion-blur sample; out of its time range the node is reset first and
    // runs still; a disabled node is reset and runs nothing.
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;

    virtual void RunScriptUpdate(RenderContext* ctx);
    virtual void PushParameters(RenderContext* ctx);
    virtual void PullParameters(RenderContext* ctx);

private:
    Core::Array<Scenegraph::Envelope*> m_parameters;
};

} // namespace Halvenmark::Scenegraph
