#include "tests/plugin/TemporaryHome.h"

namespace
{
[[maybe_unused]] auto* const temporaryHome =
    ::testing::AddGlobalTestEnvironment(new sorvan::test::TemporaryHome);
}
