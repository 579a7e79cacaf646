// Small text helpers shared by every layer, and the UTF-8 decoder.
#include "text.h"

// Upper-cases text in place and decodes UTF-8 one sequence at a time. decode_utf8 moves the
// position only on success, so its caller decides what becomes of a bad byte, and valid_utf8 walks
// a whole text with it up to the first failure.
void upper_case(char* text)
{
    if (text == nullptr)
        return;
    for (char* p = text; *p != 0; ++p)
        *p = upper_char(*p);
}

std::int32_t decode_utf8(std::string_view text, std::size_t& at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The position must lie inside the text, since the lead byte is read before a length is
    // checked.
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length;
    std::int32_t value;
    std::int32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return -1;
    }
    if (length > text.size() - at)
        return -1;
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char c = byte(at + k);
        if ((c & 0xC0) != 0x80)
            return -1;
        // Each follow byte adds six bits: C3 89 gives 3, then 3 * 64 + 9 = 0xC9.
        value = (value << 6) | (c & 0x3F);
    }
    // E0 80 80 gathers to 0, below the least value 0x800 for three bytes, and is refused as
    // overlong.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return -1;
    at += length;
    return value;
}

bool valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();)
        if (decode_utf8(text, at) < 0)
            return false;
    return true;
}
