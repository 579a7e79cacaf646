// kavbuild: compiles callbook records into kav's database files.
#include "command.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    open_standard_handles();
    return finish_standard_streams(kavbuild_command(argc, argv));
}
