// The public US callbook's shape in XML: the members of its JSON answer,
// one element each, under the root callook.
#pragma once

#include "router.h"

// The XML form of a public-shape JSON answer (public_record or
// public_invalid): an object's members become elements, nested objects
// nested elements, strings their text.
answer callook_xml(const json& shape);
