// Record formats: every found record is counted here and, unless output is
// off or the listing only counts, the line it is handed becomes the
// text of the selected layout (raw, mailing label, callbook or screen) and
// goes out through route_output in one piece.
#include "output/formats.h"

#include <cstdio>
#include <cstring>

#include "database/record.h"
#include "output/settings.h"
#include "output/date_fields.h"
#include "text.h"

namespace {

// The callsign column of the callbook layout.
constexpr int call_column_width = 6;

// Where the next piece of a text goes, and how much room is left; a piece
// that does not fit is cut at the room and the text stays terminated.
struct text_builder {
    char* text;
    int size;
    int used;
};

// Records how much a snprintf into the builder wrote.
void advance(text_builder& b, int written)
{
    if (written < 0)
        return;
    b.used += written;
    if (b.used > b.size - 1)
        b.used = b.size - 1;
}

char* room(text_builder& b) { return b.text + b.used; }
std::size_t room_left(const text_builder& b) { return static_cast<std::size_t>(b.size - b.used); }

// Removes every blank from a field, in place. Writes nothing when there is
// no blank, so the shared empty text of a missing field is never touched.
void remove_blanks(char* text)
{
    char* to = text;
    const char* from = text;
    for (; *from; ++from) {
        if (*from == ' ')
            continue;
        if (to != from)
            *to = *from;
        ++to;
    }
    if (to != from)
        *to = 0;
}

// The raw layout: the line as stored, the blanks of its first field left
// out; semicolons stay semicolons and the line's own line feed ends it.
void build_raw(text_builder& b, const char* line)
{
    int at = 0;
    for (; at < line_size && line[at] && line[at] != ','; ++at) {
        if (line[at] != ' ' && b.used < b.size - 1)
            b.text[b.used++] = line[at];
    }
    for (; at < line_size && line[at] && b.used < b.size - 1; ++at)
        b.text[b.used++] = line[at];
    b.text[b.used] = 0;
}

void compose_name(char* const fields[], char* name)
{
    const char* first = fields[first_name];
    const char* middle = fields[middle_initial];
    const char* last = fields[last_name];
    const char* suffix = fields[name_suffix];
    if (suffix[0] && middle[0])
        std::snprintf(name, composed_size, "%s %s. %s %s", first, middle, last, suffix);
    else if (suffix[0])
        std::snprintf(name, composed_size, "%s %s %s", first, last, suffix);
    else if (middle[0])
        std::snprintf(name, composed_size, "%s %s. %s", first, middle, last);
    else
        std::snprintf(name, composed_size, "%s %s", first, last);
}

// The call column: a one-letter prefix stands one place in, so the
// call-area digit is always in the third column; the column is padded to six.
// A callsign too long for the column is written whole and pushes the line
// right.
void add_call_column(text_builder& b, const char* call)
{
    const int shifted = call[0] && is_digit(call[1]);
    advance(b, std::snprintf(room(b), room_left(b), "%s%-*s", shifted ? " " : "",
                             call_column_width - shifted, call));
}

void build_book(text_builder& b, char* const fields[], int redirect, const char* class_text,
                const char* name, const char* address)
{
    add_call_column(b, fields[callsign]);
    if (redirect)
        advance(b, std::snprintf(room(b), room_left(b), "   is now %s\n", fields[last_name]));
    else
        advance(b, std::snprintf(room(b), room_left(b), " %s %s, %s, %s\n", class_text, name,
                                 fields[street], address));
}

void build_screen(text_builder& b, char* const fields[], const char* class_text,
                  const char* name, const char* address)
{
    char birth_text[date_text_size] = {};
    char age_text[age_text_size] = {};
    char licence_text[date_text_size] = {};
    if (is_digit(fields[birth_date][0])) {
        format_date(fields[birth_date], birth_text);
        if (birth_text[0])
            format_age(birth_text, age_text);
    }
    if (is_digit(fields[licence_date][0]))
        format_date(fields[licence_date], licence_text);

    advance(b, std::snprintf(room(b), room_left(b),
                             "\n%-8s%-40s Class: %s  %s\n        %-40s Born:     %s  Age:  %s\n"
                             "        %-40s",
                             fields[callsign], name, class_text, licence_text, fields[street],
                             birth_text, age_text, address));
    const char* previous_call = fields[previous_callsign];
    if (previous_call[0]) {
        const char* previous = fields[previous_class][0] ? fields[previous_class] : " ";
        advance(b, std::snprintf(room(b), room_left(b), " Prev:  %s  %-6s\n", previous,
                                 previous_call));
    } else {
        advance(b, std::snprintf(room(b), room_left(b), "\n"));
    }
}

}  // namespace

void format_record(char* line, int count_only)
{
    ++output.records_found;
    if (!output.any_output || count_only)
        return;

    // The kind of line is told by its length as read, before any splitting.
    const int redirect = is_redirect(line);
    char text[record_text_size];
    text_builder b{text, record_text_size, 0};
    text[0] = 0;

    if (output.layout == record_layout::raw) {
        build_raw(b, line);
        route_output(text);
        return;
    }

    char* fields[record_fields];
    split_fields(line, fields, record_fields);
    remove_blanks(fields[callsign]);

    char name[composed_size];
    compose_name(fields, name);
    char address[composed_size];
    std::snprintf(address, composed_size, "%s, %s %s", fields[city], fields[state], fields[zip]);

    if (output.layout == record_layout::label) {
        // A redirect record has no holder to address a label to.
        if (redirect)
            return;
        advance(b, std::snprintf(text, record_text_size, "\n%s, %s\n%s\n%s, %-2s %s\n\n", name,
                                 fields[callsign], fields[street], fields[city], fields[state],
                                 fields[zip]));
        route_output(text);
        return;
    }

    // A class is shown only as the upper-case letter it should be.
    const char* class_text = fields[licence_class];
    if (!redirect && !is_upper(class_text[0]))
        class_text = " ";

    if (output.layout == record_layout::book) {
        build_book(b, fields, redirect, class_text, name, address);
        route_output(text);
        return;
    }

    if (redirect) {
        advance(b, std::snprintf(text, record_text_size, "\n%s   is now %s\n\n\n",
                                 fields[callsign], fields[last_name]));
        route_output(text);
        return;
    }
    build_screen(b, fields, class_text, name, address);
    route_output(text);
}
