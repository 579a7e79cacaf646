// Paths and drives on every host: the folders that KAV_DRIVE_<L> names.
#include "platform/platform.h"
#include "text.h"

#include <string>

#include "platform/host.h"

const char* named_drive_root(char letter)
{
    std::string name = "KAV_DRIVE_";
    name += upper_char(letter);
    const char* root = platform.get_env(name.c_str());
    return root && *root ? root : nullptr;
}
