// ADIF reader: cuts a log into its header, its contacts and the text after
// the last one, reading the source in blocks and keeping only the piece
// under way. A '<' always begins a tag; the bytes a field's length covers
// are its value whatever they hold, '<' included. A tag without a length
// other than <EOR> and <EOH> (<APP_LoTW_EOF>, which ends the confirmation
// service's downloads) is text between fields, kept as it stands.
#include "adif.h"

#include <cerrno>
#include <cstring>

#include "text.h"

namespace {

constexpr std::size_t read_block = 1 << 16;
// Lengths are read up to this many digits; more is a length too large.
constexpr int largest_length_digits = 9;

long read_stream(void* context, char* buffer, std::size_t size)
{
    auto* stream = static_cast<std::FILE*>(context);
    std::size_t got = std::fread(buffer, 1, size, stream);
    if (got == 0 && std::ferror(stream))
        return -1;
    return static_cast<long>(got);
}

// Reads more of the source until the buffer holds at least wanted bytes of
// the piece under way (from start) or the source has ended.
bool have(adif_reader& reader, std::size_t wanted)
{
    wanted += reader.start;
    while (reader.buffer.size() < wanted && !reader.ended) {
        std::size_t before = reader.buffer.size();
        reader.buffer.resize(before + read_block);
        long got = reader.source.read(reader.source.context, reader.buffer.data() + before, read_block);
        reader.buffer.resize(before + static_cast<std::size_t>(got > 0 ? got : 0));
        if (got <= 0) {
            reader.ended = true;
            reader.read_failed = got < 0;
            reader.read_error = errno;
        }
    }
    return reader.buffer.size() >= wanted;
}

// A field name is any printable ASCII but , : < > { } (9A/F4MYH, APP_MY-LOG_X,
// even a blank inside); a blank may not begin or end it.
bool is_name_char(char c)
{
    return c >= ' ' && c <= '~' && c != ',' && c != ':' && c != '<' && c != '>' && c != '{' &&
           c != '}';
}

bool is_type_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

// A message around a piece of a tag, put together piece by piece.
std::string around(std::string_view before, const std::string& tag_text, std::string_view after)
{
    std::string text;
    text.reserve(before.size() + tag_text.size() + after.size());
    text.append(before);
    text.append(tag_text);
    text.append(after);
    return text;
}

// Bytes of the piece under way.
std::string shown(const adif_reader& reader, std::size_t from, std::size_t length)
{
    return reader.buffer.substr(reader.start + from, length);
}

// Hands the first end bytes of the piece under way out of the buffer. The
// buffer is moved up only once a block's worth has been handed out, so that
// each byte is moved at most once.
void hand_out(adif_reader& reader, adif_piece& piece, std::size_t end)
{
    piece.bytes.assign(reader.buffer, reader.start, end);
    reader.start += end;
    reader.buffer_offset += static_cast<long long>(end);
    if (reader.start >= read_block) {
        reader.buffer.erase(0, reader.start);
        reader.start = 0;
    }
}

struct piece_parse {
    adif_reader& reader;
    adif_piece& piece;
    adif_error& error;

    int fail(std::size_t at, std::string reason)
    {
        error.offset = reader.buffer_offset + static_cast<long long>(at);
        error.contact = reader.contacts + 1;
        if (reader.read_failed)
            reason = std::string("the log cannot be read: ") +
                     std::strerror(reader.read_error ? reader.read_error : EIO);
        error.reason = std::move(reason);
        reader.ended = true;
        reader.buffer.clear();
        reader.start = 0;
        return -1;
    }
};

}  // namespace

adif_source stream_source(std::FILE* stream)
{
    adif_source source;
    source.read = read_stream;
    source.context = stream;
    return source;
}

adif_reader open_reader(adif_source source)
{
    adif_reader reader;
    reader.source = source;
    return reader;
}

int read_piece(adif_reader& reader, adif_piece& piece, adif_error& error)
{
    // The piece's buffers are kept from one piece to the next.
    piece.bytes.clear();
    piece.fields.clear();
    piece.end_tag = 0;
    piece.number = 0;
    piece.offset = reader.buffer_offset;
    // Until the first <EOH> or <EOR> it is not known whether the fields
    // read are the header's or the first contact's.
    piece.kind = reader.header_possible ? adif_header : adif_contact;
    piece_parse parse{reader, piece, error};
    // The buffer may move as more is read: bytes are reached through it.
    auto byte = [&](std::size_t i) { return reader.buffer[reader.start + i]; };
    // Whether the first wanted bytes of the piece are in the buffer, reading
    // more only when they are not.
    auto holds = [&](std::size_t wanted) {
        return reader.buffer.size() - reader.start >= wanted || have(reader, wanted);
    };

    // Invariant: every byte before at belongs to the piece and has been
    // read as text between fields or as a whole field.
    std::size_t at = 0;
    for (;;) {
        // The next tag, or the end of the log.
        for (;;) {
            if (at >= largest_piece_bytes)
                return parse.fail(at, "more than 16 MiB of log without <EOR>");
            if (!holds(at + 1))
                break;
            const char* from = reader.buffer.data() + reader.start;
            std::size_t held = reader.buffer.size() - reader.start;
            const void* found = std::memchr(from + at, '<', held - at);
            if (found) {
                at = static_cast<std::size_t>(static_cast<const char*>(found) - from);
                break;
            }
            at = held;
        }
        if (at >= reader.buffer.size() - reader.start) {
            if (reader.read_failed)
                return parse.fail(at, "");
            if (!piece.fields.empty())
                return parse.fail(piece.fields.front().tag,
                                  "the log ends inside a contact: no <EOR> after its fields");
            if (at == 0)
                return 0;
            piece.kind = adif_tail;
            hand_out(reader, piece, at);
            reader.header_possible = false;
            return 1;
        }

        // A tag: its name up to ':' or '>'.
        std::size_t tag = at;
        std::size_t p = at + 1;
        if (holds(p + 1) && byte(p) == ' ')
            return parse.fail(tag, "'<' begins no field: a field is <NAME:LENGTH>");
        while (holds(p + 1) && is_name_char(byte(p)) && p - tag < largest_tag_bytes)
            ++p;
        if (!holds(p + 1))
            return parse.fail(tag, "the tag is never closed");
        std::size_t name_length = p - tag - 1;
        if (name_length == 0)
            return parse.fail(tag, "'<' begins no field: a field is <NAME:LENGTH>");
        if (p - tag >= largest_tag_bytes)
            return parse.fail(tag, "a tag longer than 1024 bytes");
        if (byte(p) != ':' && byte(p) != '>') {
            std::size_t shown_length = name_length;
            while (shown_length > 0 && byte(tag + shown_length) == ' ')
                --shown_length;
            return parse.fail(tag, around("the tag <", shown(reader, tag + 1, shown_length),
                                          "... is not closed by '>'"));
        }
        // The buffer may move as more is read: the name is taken again
        // wherever it is needed.
        auto name = [&]() { return shown(reader, tag + 1, name_length); };

        bool end_of_record = name_length == 3 && same_any_case(name(), "EOR");
        bool end_of_header = name_length == 3 && same_any_case(name(), "EOH");
        // <EOR> or <EOH> (or <EOR:0>, as some programs write it) ends the
        // piece with the byte before end.
        auto end_piece = [&](std::size_t end) {
            if (end_of_header && !reader.header_possible)
                return parse.fail(tag, "<EOH> after the first contact");
            if (end_of_record && piece.fields.empty())
                return parse.fail(tag, "<EOR> ends a contact without fields");
            piece.kind = end_of_header ? adif_header : adif_contact;
            piece.end_tag = tag;
            hand_out(reader, piece, end);
            reader.header_possible = false;
            if (end_of_record)
                piece.number = ++reader.contacts;
            return 1;
        };
        if (byte(p) == '>') {
            if (end_of_record || end_of_header)
                return end_piece(p + 1);
            // No field: text between fields, like any other.
            at = p + 1;
            continue;
        }
        if (byte(p - 1) == ' ')
            return parse.fail(tag, around("the field name '", name(), "' ends with a blank"));

        // The length, and the type when one follows.
        adif_field field;
        field.tag = tag;
        field.name = tag + 1;
        field.name_length = name_length;
        ++p;
        std::size_t digits = p;
        std::size_t length = 0;
        while (holds(p + 1) && is_digit(byte(p)) && p - digits < largest_length_digits) {
            length = length * 10 + static_cast<std::size_t>(byte(p) - '0');
            ++p;
        }
        if (!holds(p + 1))
            return parse.fail(tag, "the tag is never closed");
        if (p == digits)
            return parse.fail(tag, around("the length of <", name(), ":...> is not a number"));
        if (is_digit(byte(p)) || length > largest_piece_bytes)
            return parse.fail(tag, around("the length of <", name(), ":...> is too large"));
        if (byte(p) == ':') {
            ++p;
            field.type = p;
            while (holds(p + 1) && is_type_char(byte(p)) && p - tag < largest_tag_bytes)
                ++p;
            if (!holds(p + 1))
                return parse.fail(tag, "the tag is never closed");
            field.type_length = p - field.type;
        }
        if (byte(p) != '>')
            return parse.fail(tag, around("the tag <", shown(reader, tag + 1, p - tag - 1),
                                          "... is not closed by '>'"));
        field.data = p + 1;
        field.data_length = length;
        if (field.data + length > largest_piece_bytes)
            return parse.fail(tag, "more than 16 MiB of log without <EOR>");
        if (!holds(field.data + length))
            return parse.fail(tag, around("the length of <", shown(reader, tag + 1, p - tag - 1),
                                          "> runs past the end of the log"));
        if ((end_of_record || end_of_header) && length == 0)
            return end_piece(field.data);
        piece.fields.push_back(field);
        at = field.data + length;
    }
}

bool same_field_name(std::string_view a, std::string_view b) { return same_any_case(a, b); }

const adif_field* find_field(const adif_piece& piece, std::string_view name)
{
    for (const adif_field& field : piece.fields)
        if (same_any_case(field_name(piece, field), name))
            return &field;
    return nullptr;
}

std::string_view field_name(const adif_piece& piece, const adif_field& field)
{
    return std::string_view(piece.bytes).substr(field.name, field.name_length);
}

std::string_view field_value(const adif_piece& piece, const adif_field& field)
{
    return std::string_view(piece.bytes).substr(field.data, field.data_length);
}

bool is_blank(std::string_view value)
{
    for (char c : value)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

std::string field_text(std::string_view name, std::string_view type, std::string_view value)
{
    std::string text;
    append_field(text, name, type, value);
    return text;
}

void append_field(std::string& out, std::string_view name, std::string_view type,
                  std::string_view value)
{
    char length[24];
    int digits = 0;
    std::size_t n = value.size();
    do {
        length[sizeof length - 1 - digits++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    out += '<';
    out += name;
    out += ':';
    out.append(length + sizeof length - digits, static_cast<std::size_t>(digits));
    if (!type.empty()) {
        out += ':';
        out += type;
    }
    out += '>';
    out += value;
}

std::string_view contact_value(const adif_piece& contact, std::string_view name)
{
    const adif_field* field = find_field(contact, name);
    return field ? trimmed(field_value(contact, *field)) : std::string_view();
}

int contact_number(const adif_piece& contact, std::string_view name)
{
    std::string_view text = contact_value(contact, name);
    if (text.empty() || text.size() > 4)
        return -1;
    int number = 0;
    for (char c : text) {
        if (!is_digit(c))
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}
