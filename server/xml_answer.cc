// XML answers: pugixml writes the document straight into the answer's
// body through a writer that appends, so an answer is built in one buffer.
#include "xml_answer.h"

#include "text.h"
#include "text_fold.h"

namespace {

struct body_writer : pugi::xml_writer {
    std::string* body = nullptr;
    void write(const void* data, std::size_t size) override
    {
        body->append(static_cast<const char*>(data), size);
    }
};

constexpr std::string_view replacement = "\xEF\xBF\xBD";   // U+FFFD

// A character that XML 1.0 allows in text.
bool xml_char(std::int32_t code)
{
    if (code < 0x20)
        return code == '\t' || code == '\n' || code == '\r';
    return code != 0xFFFE && code != 0xFFFF;
}

bool fit_for_xml(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        std::int32_t code = decode_utf8(text, at);
        if (code < 0 || !xml_char(code))
            return false;
    }
    return true;
}

std::string made_fit(std::string_view source)
{
    // A text that is not UTF-8 is read as the Latin-1 letters its bytes are.
    const std::string letters = as_utf8(source);
    std::string_view text = letters;
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t start = at;
        std::int32_t code = decode_utf8(text, at);
        if (code < 0) {
            out += replacement;
            ++at;
        } else if (!xml_char(code)) {
            out += replacement;
        } else {
            out.append(text.substr(start, at - start));
        }
    }
    return out;
}

}  // namespace

answer xml_answer(int status, const pugi::xml_document& document)
{
    answer reply;
    reply.status = status;
    reply.content_type = xml_content_type;
    reply.body.reserve(1024);
    body_writer writer;
    writer.body = &reply.body;
    document.save(writer, "", pugi::format_indent, pugi::encoding_utf8);
    return reply;
}

pugi::xml_node add_text(pugi::xml_node parent, const char* name, std::string_view text)
{
    pugi::xml_node element = parent.append_child(name);
    if (text.empty())
        return element;
    if (fit_for_xml(text)) {
        element.text().set(text.data(), text.size());
    } else {
        std::string fit = made_fit(text);
        element.text().set(fit.data(), fit.size());
    }
    return element;
}

void add_present(pugi::xml_node parent, const char* name, std::string_view text)
{
    if (!text.empty())
        add_text(parent, name, text);
}
