#pragma once

#include <memory>

#include "D3D11/D3D11TestDevice.h"
#include "WrapperTestSupport.h"

namespace Halvenmark::FwdFX::Testing {

// ProjectFixture on the software device: projects read in it can render.
// Without a device nothing is registered and the tests skip.
class ProjectGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        OpenProject(m_factories, m_document);
    }
    void TearDown() override
    {
        CloseProject(m_factories, m_document);
        D3D11GLTest::TearDown();
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
};

} // namespace Halvenmark::FwdFX::Testing
