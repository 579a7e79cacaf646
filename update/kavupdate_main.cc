// kavupdate: keeps a callbook database current from the published archives.
#include "command.h"
#include "platform/platform.h"
#include "update_command.h"

int main(int argc, char** argv)
{
    open_standard_handles();
    return finish_standard_streams(kavupdate_command(argc, argv));
}
