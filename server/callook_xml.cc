// The public US callbook's shape in XML, written from the same JSON object
// that its JSON form dumps, so that both forms hold the same members.
#include "callook_xml.h"

#include "xml_answer.h"

namespace {

void add_members(pugi::xml_node parent, const json& object)
{
    for (const auto& [name, value] : object.items()) {
        if (value.is_object())
            add_members(parent.append_child(name.c_str()), value);
        else if (value.is_string())
            add_text(parent, name.c_str(), value.get_ref<const std::string&>());
        else
            add_text(parent, name.c_str(), value.dump());
    }
}

}  // namespace

answer callook_xml(const json& shape)
{
    pugi::xml_document document;
    add_members(document.append_child("callook"), shape);
    return xml_answer(200, document);
}
