#pragma once

#include <cstdint>
#include <string>

#include "Scenegraph/Text/TextStringNode.h"

namespace Halvenmark::Scenegraph {

// The scene time as minutes, seconds and hundredths; minutes do not wrap.
class TimecodeStringNode : public TextStringNode
{
public:
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    const std::wstring& GetText() override { return m_text; }

    static std::string Format(double seconds);

    std::wstring m_text;

private:
    void Refresh(const TransformState& ctx);
};

} // namespace Halvenmark::Scenegraph
