// kavbuild: compiles callbook records into kav's database files.
#include "command.h"

int main(int argc, char** argv)
{
    return finish_standard_streams(kavbuild_command(argc, argv));
}
