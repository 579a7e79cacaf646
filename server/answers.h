// Answers: the text of one GET request's target turned into its status and
// JSON body. Knows the paths and their parameters; knows nothing of
// sockets, so the tests call it directly.
#pragma once

#include <string>
#include <string_view>

#include "database/index_search.h"
#include "output/utils.h"
#include "record_json.h"
#include "served_database.h"

constexpr int default_limit = 100;
constexpr int largest_limit = 1000;

struct answer {
    int status = 200;
    std::string body;   // JSON, ending with a line feed
};

// What one request searches with: the served generation, and the line
// buffer and streams of the worker that serves it.
struct request_place {
    served_database* database = nullptr;
    search_cursor cursor;
    today_cache day;
    zip_source where;     // the zip points and this worker's stream on them
};

answer answer_target(std::string_view target, request_place& place);

// An error answer: {"error": message}.
answer error_answer(int status, const std::string& message);

// Decodes %XX escapes of text into out; 0 when an escape is malformed or the
// result is not text (UTF-8 without control characters).
int decode_text(std::string_view text, std::string& out, int plus_is_blank);
