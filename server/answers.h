// Answers: kavd's own paths and the public callbook shape, each a row of
// the route table with the handler that runs its search through the shared
// search core and writes its answer. Knows nothing of sockets, so the tests
// call it directly.
#pragma once

#include <cstddef>
#include <string_view>

#include "router.h"

// kavd's route table, in the order the routes are tried.
extern const route kavd_routes[];
extern const std::size_t kavd_route_count;

// The answer of a search that met a fault of the database (cursor.fault):
// 503 with the file and the system's text, told once on standard error;
// and that text alone, told the same way, for a shape of its own.
answer fault_answer(request_place& place, const search_cursor& cursor);
std::string told_fault(request_place& place, const search_cursor& cursor);

// A refusal of a request for target in the error form of the route it
// asks for, and the target as kavd's log writes it (a password left out).
answer refusal_of_target(std::string_view target, int status, const std::string& message);
std::string logged_target(std::string_view target);

// A request target answered through kavd's route table, with the
// freshness of the database; form is a POST's, null for GET and HEAD.
answer answer_target(std::string_view target, request_place& place,
                     const request_fields& fields = {}, const request_form* form = nullptr);
