// The screen reader's bridge where there is no accessibility bus to reach (a machine
// without a desktop session, a test, a bus that has gone): it registers nowhere, says
// nothing and costs the panel's opening no time.
#include "accessibility/AtspiBridge.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{
    // Sets environment variables for one test and puts them back afterwards.
    class ScopedEnvironment
    {
    public:
        explicit ScopedEnvironment (std::vector<std::pair<const char*, const char*>> values)
        {
            for (const auto& [name, value] : values)
            {
                const char* old = std::getenv (name);
                saved.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);
                if (value != nullptr)
                    setenv (name, value, 1);
                else
                    unsetenv (name);
            }
        }

        ~ScopedEnvironment()
        {
            for (const auto& [name, value] : saved)
                if (value.has_value())
                    setenv (name.c_str(), value->c_str(), 1);
                else
                    unsetenv (name.c_str());
        }

    private:
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    };

    struct NoBus
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> environment;
    };
} // namespace

TEST (AtspiBridge, WithoutABusRegistersNowhereSaysNothingAndTakesNoTime)
{
    const auto emptyFolder = juce::File::createTempFile ("runtime");
    ASSERT_TRUE (emptyFolder.createDirectory());
    const auto folder = emptyFolder.getFullPathName().toStdString();
    const NoBus cases[] = {
        { "no session bus at all",
          { { "DBUS_SESSION_BUS_ADDRESS", nullptr },
            { "AT_SPI_BUS_ADDRESS", nullptr },
            { "XDG_RUNTIME_DIR", nullptr } } },
        { "a runtime folder without a bus socket",
          { { "DBUS_SESSION_BUS_ADDRESS", nullptr },
            { "AT_SPI_BUS_ADDRESS", nullptr },
            { "XDG_RUNTIME_DIR", folder.c_str() } } },
        { "a session bus that has gone",
          { { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus" }, { "AT_SPI_BUS_ADDRESS", nullptr } } },
        { "an accessibility bus that has gone", { { "AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/at-spi" } } },
        { "an address that is no address",
          { { "DBUS_SESSION_BUS_ADDRESS", "disabled:" }, { "AT_SPI_BUS_ADDRESS", nullptr } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ScopedEnvironment environment (c.environment);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        {
            tarnovelle::AtspiBridge bridge;
            const auto took = juce::Time::getMillisecondCounterHiRes() - started;
            EXPECT_LT (took, 50.0);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            EXPECT_FALSE (bridge.isRegistered());
        }
        EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
    }
    emptyFolder.deleteRecursively();
}
