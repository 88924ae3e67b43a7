#pragma once

#include <string>

#include "FXBase/Resource/Resource.h"

namespace Halvenmark::FXBase {

// A resource whose text can be read, replaced and saved back by an editor.
class BaseSourceCodeResource : public Resource
{
public:
    using Resource::Resource;

    bool IsSourceCode() const override { return true; }

    virtual std::string GetSourceCode() const = 0;
    virtual std::string GetSourceStatusText() const = 0;
    virtual void SetSourceCode(const std::string& text) = 0;
    virtual bool SaveSourceCode() = 0;
    virtual bool ClearSourceStatus() = 0;
};

} // namespace Halvenmark::FXBase
