// Small text helpers shared by every layer.
#include "text.h"

void upper_case(char* text)
{
    if (text == nullptr)
        return;
    for (char* p = text; *p != 0; ++p)
        *p = upper_char(*p);
}
