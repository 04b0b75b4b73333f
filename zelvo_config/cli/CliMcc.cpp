// The multi-core configuration commands.
#include "cli/CliApp.h"

namespace cli
{

int cmdMcc(App &app)
{
    return app.usage(QCoreApplication::translate("ZelvoCli", "mcc is not available yet"));
}

} // namespace cli
