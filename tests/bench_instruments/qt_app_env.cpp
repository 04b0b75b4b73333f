// One QApplication for the whole test binary, created before the first test.
#include <QApplication>
#include <gtest/gtest.h>

namespace
{

class QtAppEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "bench_instrument_test";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete app;
        app = nullptr;
    }

private:
    QApplication *app = nullptr;
};

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

} // namespace
