// Record lines checked: the callsign in its stored form, the fields' count,
// lengths and characters, a redirect's new callsign; a line kept as written.
#include "records.h"

#include <algorithm>
#include <cstring>

#include "text.h"

namespace {

// A line is split at its commas, checked field by field and composed anew with its callsign in
// stored form, then appended to the one text of the record set. The place of each field is noted
// during the composing, so that a later lookup cuts it out of that text without searching for
// commas. A line of two fields whose second holds a digit takes a path of its own, as a redirect.
// The names here stand in the order of the field numbers, counted from 0, and serve the refusal
// messages.
constexpr const char* field_names[record_fields] = {
    "callsign", "last name", "name suffix", "first name", "middle initial",
    "birth date", "licence date", "field 7", "street", "city",
    "state", "zip code", "licence class", "previous callsign", "previous class",
};

std::string upper_text(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = upper_char(c);
    return result;
}

// The field of a line of at most 16 fields whose number is given.
std::string field_message(int number)
{
    return "field " + std::to_string(number) + " (" + field_names[number] + ")";
}

// A redirect's new callsign as a user types it: letters, digits and a
// slash, holding a digit; one written in stored form loses its blanks.
int redirect_target(std::string_view text, std::string& target)
{
    if (text.find(' ') != std::string_view::npos) {
        char stored[stored_size];
        if (stored_form(text, stored) != 0)
            return -1;
        // The buffer has no closing NUL, so its length is given.
        target = plain_form(std::string_view(stored, stored_size));
        return 0;
    }
    bool has_digit = false;
    for (char c : text) {
        if (!is_letter(c) && !is_digit(c) && c != '/')
            return -1;
        has_digit |= is_digit(c);
    }
    if (!has_digit)
        return -1;
    // A target without blanks need not fit the stored form: "w1aw/4" passes and becomes "W1AW/4".
    target = upper_text(text);
    return 0;
}

}  // namespace

bool valid_package(const std::string& package)
{
    // The loop below would let an empty name pass, so it is refused here.
    if (package.empty() || package.size() > static_cast<std::size_t>(max_package_length))
        return false;
    // Dots, slashes and blanks fail here, so the name cannot bring a folder or an extension into a
    // file name.
    for (char c : package)
        if (!is_letter(c) && !is_digit(c) && c != '_' && c != '-')
            return false;
    return true;
}

std::string package_refusal(const std::string& package)
{
    return "package name '" + package + "' must be 1 to 32 letters, digits, '_' or '-'";
}

int add_record_line(record_set& set, std::string_view line, std::string& reason)
{
    std::string_view fields[record_fields];
    int count = 0;
    // Fields are one more than commas. They are counted before the split because the array has
    // room for only 15.
    long total = 1;
    for (char c : line)
        total += c == ',';
    if (total > record_fields) {
        reason = "more than 15 fields (" + std::to_string(total) + ")";
        return -1;
    }
    for (std::size_t begin = 0;;) {
        std::size_t end = line.find(',', begin);
        if (end == std::string_view::npos) {
            // What follows the last comma is a field even when empty, so "A,B," gives three and an
            // empty line gives one.
            fields[count++] = line.substr(begin);
            break;
        }
        fields[count++] = line.substr(begin, end - begin);
        begin = end + 1;
    }
    for (int i = 0; i < count; ++i) {
        // The cast matters where char is signed: 8-bit characters would be negative and be refused
        // as control characters.
        for (char c : fields[i])
            if (static_cast<unsigned char>(c) < ' ') {
                reason = "control character (code " + std::to_string(static_cast<unsigned char>(c)) +
                         ") in " + field_message(i);
                return -1;
            }
        if (fields[i].size() > static_cast<std::size_t>(max_field_length)) {
            reason = field_message(i) + " is " + std::to_string(static_cast<long>(fields[i].size())) +
                     " characters long; at most 127 fit";
            return -1;
        }
    }
    char stored[stored_size];
    if (stored_form(fields[0], stored) != 0) {
        reason = "callsign '" + std::string(fields[0]) +
                 "' does not fit the stored form (a prefix of 1 or 2 letters, a digit, "
                 "a suffix of 1 to 3 letters)";
        return -1;
    }

    // The line as written is composed in a buffer that keeps its room from
    // one record to the next: a million records make no million allocations.
    thread_local std::string written;
    // The assignment also drops what an earlier line, accepted or refused, left in the buffer.
    written.assign(stored, stored_size);
    built_record record;
    // The line will start where the text now ends. The cast is sound because the size check before
    // the append keeps the text within 2147483647 bytes.
    record.offset = static_cast<std::uint32_t>(set.text.size());
    // The digit tells the two kinds apart: "W1AW,K1ABC" is a redirect, "W1AW,SMITH" a normal
    // record with only a last name.
    bool redirect = count == 2 && std::any_of(fields[1].begin(), fields[1].end(), is_digit);
    if (redirect) {
        std::string target;
        if (redirect_target(fields[1], target) != 0) {
            reason = "redirect target '" + std::string(fields[1]) + "' is not a callsign";
            return -1;
        }
        written += ',';
        written += target;
        if (written.size() + 1 > static_cast<std::size_t>(max_redirect_line)) {
            reason = "redirect record '" + written + "' would be " +
                     std::to_string(static_cast<long>(written.size() + 1)) +
                     " characters long with its line feed; under 20 it is a redirect, "
                     "longer it reads as a normal record";
            return -1;
        }
        record.redirect = 1;
        record.start[1] = static_cast<std::uint8_t>(stored_size + 1);
        // One past the line's end, as if a comma followed: with the target W1AW the line has 11
        // characters, the starts are 7 and 12, and field 1 is bytes 7 to 10.
        record.start[2] = static_cast<std::uint8_t>(written.size() + 1);
    } else {
        // A line that stops before the state passes, as the padding leaves that field empty.
        if (count > state && !fields[state].empty() && fields[state].size() != 2) {
            reason = "state '" + std::string(fields[state]) + "' is neither empty nor two characters";
            return -1;
        }
        for (int i = 1; i < record_fields; ++i) {
            // The limit of 255 keeps the start from wrapping round in its byte. It is reached
            // wrongly only by lines that the length check below refuses.
            record.start[i] = static_cast<std::uint8_t>(std::min<std::size_t>(written.size() + 1, 255));
            written += ',';
            // Missing fields still get their comma: "W1AW,SMITH" is written with 14 commas, 25
            // characters in all.
            if (i < count)
                written += fields[i];
        }
        if (written.size() > static_cast<std::size_t>(max_line_length)) {
            reason = "line is " + std::to_string(static_cast<long>(written.size())) +
                     " characters long as written; at most 254 fit";
            return -1;
        }
        record.start[record_fields] = static_cast<std::uint8_t>(written.size() + 1);
    }
    // Every data file holds nearly all records, so their text must stay
    // within the reach of an index (and of the offsets kept here).
    if (set.text.size() + written.size() + 2 * (set.records.size() + 1) >
        static_cast<std::size_t>(max_block_offset)) {
        reason = "the records pass 2147483647 bytes, more than an index can reach";
        return -1;
    }
    // The set is changed only from here on, after the last refusal, so a caller may skip a bad
    // line and go on.
    record.length = static_cast<std::uint8_t>(written.size());
    set.text += written;
    set.records.push_back(record);
    set.redirects += record.redirect;
    return 0;
}

// The result is a view into the set's text, not a copy: adding another record may move that text
// and leave the view dangling.
std::string_view record_field_text(const record_set& set, const built_record& record, int number)
{
    if (number < 0 || number >= record_fields)
        return {};
    // A redirect has no starts noted past its second field; the zeros there would give a huge
    // length below. Its field 1, the new callsign, can be read.
    if (record.redirect && number > 1)
        return {};
    const char* line = set.text.data() + record.offset;
    if (number == 0)
        return std::string_view(line, stored_size);
    std::size_t begin = record.start[number];
    // The next field's start less one leaves out the comma between them.
    std::size_t end = record.start[number + 1] - 1u;
    return std::string_view(line + begin, end - begin);
}
