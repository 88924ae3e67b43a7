#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Text/TextStringNode.h"

namespace Halvenmark::Core {
class TwitterHandler;
}

namespace Halvenmark::Scenegraph {

// Shows the results of a search, one after the other at "Text Change Rate".
// The search runs once each time the term changes, through the one handler
// all search nodes share.
class TwitterSearchNode : public TextStringNode
{
public:
    TwitterSearchNode();
    ~TwitterSearchNode() override;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void UpdateEnvelopes(TransformState& ctx, float time, int32_t flag) override;
    const std::wstring& GetText() override { return m_text; }

    void SetSearchTerm(const std::string& term);
    void RefreshResults();
    int32_t GetNumResults() const { return static_cast<int32_t>(m_results.size()); }

    std::wstring m_text;
    std::string m_searchTerm;
    Envelope m_changeRate{"Text Change Rate", 1.0f};
    // Shown text and second text of each result.
    std::vector<std::pair<std::wstring, std::wstring>> m_results;
    Core::Ref<Core::TwitterHandler> m_twitter;
};

} // namespace Halvenmark::Scenegraph
