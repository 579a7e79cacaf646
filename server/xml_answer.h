// XML answers: a document built with pugixml and written into the answer's
// body, and the text of the database made fit for an XML document.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "router.h"

constexpr const char* xml_content_type = "text/xml; charset=utf-8";

// An answer of the document: the declaration <?xml version="1.0"?>, then
// one element a line, as the callbook services write theirs.
answer xml_answer(int status, const pugi::xml_document& document);

// Appends an element named name holding text. A text of the database that
// is not UTF-8 is written as the Latin-1 letters its bytes are, and
// characters that XML does not allow become U+FFFD, so that an answer is
// always a well-formed document. The escaping of
// markup is pugixml's.
pugi::xml_node add_text(pugi::xml_node parent, const char* name, std::string_view text);

// The same, left out when text is empty.
void add_present(pugi::xml_node parent, const char* name, std::string_view text);
