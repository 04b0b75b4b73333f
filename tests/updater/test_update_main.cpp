#include "../shell/shell_fixture.h"

int main(int argc, char **argv)
{
    return runShellTests(argc, argv);
}
