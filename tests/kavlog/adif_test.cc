// The ADIF reader: pieces that give the log back byte for byte however the
// source hands its bytes over, the fields of each piece, and malformed
// logs refused with the byte and the contact.
#include "adif.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A log handed over step bytes at a time, so that pieces and tags fall
// across the reader's refills.
struct text_source {
    // The text, the position of the next byte to hand out, and the most bytes given per call. A
    // step left at 0 would look like the end of the log at once.
    std::string text;
    std::size_t at = 0;
    std::size_t step = 0;
};

long read_text(void* context, char* buffer, std::size_t size)
{
    auto& source = *static_cast<text_source*>(context);
    // The smallest of the buffer, the step and what is left. At the end of the text this is 0,
    // which tells the reader that the log is over.
    std::size_t count = std::min({size, source.step, source.text.size() - source.at});
    std::memcpy(buffer, source.text.data() + source.at, count);
    source.at += count;
    return static_cast<long>(count);
}

// The pieces read before the end, and how the reading ended: result is 0 at the end of the log and
// -1 when it was refused, with error telling why.
struct read_log {
    std::vector<adif_piece> pieces;
    int result = 0;
    adif_error error;
};

// Reads until read_piece returns 0 or less. The reader keeps a pointer to source, so both live in
// this function, and each piece is copied before the next call fills it again.
read_log read_all(const std::string& text, std::size_t step)
{
    text_source source{text, 0, step};
    adif_reader reader = open_reader({read_text, &source});
    read_log log;
    adif_piece piece;
    while ((log.result = read_piece(reader, piece, log.error)) > 0)
        log.pieces.push_back(piece);
    return log;
}

// One byte splits every tag across calls, 3 and 64 split them at shifting places, and 1 << 20 is
// more than any log in the tables below holds.
const std::size_t steps[] = {1, 3, 64, 1 << 20};

// Each piece must start where the one before ended, so the joined bytes can neither skip nor
// repeat any part of the log.
TEST(AdifReader, PiecesGiveTheLogBackByteForByte)
{
    // A value is taken by its length and not by looking for the next '<': NOTES:9 covers "a <b>
    // c<d", and the CALL tag follows directly. The empty log must end with result 0, and end tags
    // may carry a length of 0.
    const char* logs[] = {
        // A comment and a header, as a digital-mode program writes them.
        "WSJT-X ADIF Export\n<adif_ver:5>3.1.0\n<programid:6>WSJT-X\n<EOH>\n"
        "<call:5>K1ABC <gridsquare:4>FN42 <mode:3>FT8 <qso_date:8>20240601 <eor>\n"
        "<call:4>W1AW <gridsquare:0> <mode:3>FT8 <eor>\n",
        // No header, upper-case tags, types, CR LF, no line end at the end.
        "<CALL:4:S>W1AW\r\n<FREQ:6:N>14.074\r\n<EOR>\r\n<CALL:4>K2AB<EOR>",
        // A value holding '<' and '>' and text after the last contact.
        "<EOH><NOTES:9>a <b> c<d<CALL:4>W1AW<EOR>\nend of log, no more fields\n",
        "",
        "just a header<eoh>\n",
        "<app_n1mm_exchange1:3>5NN<call:4>W1AW<eor>",
        "<EOH:0>\n<CALL:4>W1AW<EOR:0>\n<CALL:4>K2AB<EOR>\n",
    };
    for (const char* log : logs) {
        for (std::size_t step : steps) {
            read_log read = read_all(log, step);
            ASSERT_EQ(read.result, 0) << log << " " << read.error.reason;
            std::string joined;
            long long offset = 0;
            for (const adif_piece& piece : read.pieces) {
                EXPECT_EQ(piece.offset, offset);
                offset += static_cast<long long>(piece.bytes.size());
                joined += piece.bytes;
            }
            EXPECT_EQ(joined, log) << "step " << step;
        }
    }
}

// The log splits into a header, two contacts and a tail. Names are found whatever their case, yet
// field_name gives the spelling of the log, "Call".
TEST(AdifReader, TellsTheHeaderTheContactsAndTheirFields)
{
    const std::string log =
        "Log\n<adif_ver:5>3.1.0<EOH>\n<Call:4>W1AW <NOTES:7:M>x<y>z\r\n <qso_date:8>20240601<eor>\n"
        "<call:4>K2AB<gridsquare:0><EOR>trailing";
    for (std::size_t step : steps) {
        read_log read = read_all(log, step);
        ASSERT_EQ(read.result, 0);
        ASSERT_EQ(read.pieces.size(), 4u);
        EXPECT_EQ(read.pieces[0].kind, adif_header);
        EXPECT_EQ(read.pieces[3].kind, adif_tail);
        EXPECT_EQ(read.pieces[3].bytes, "trailing");

        const adif_piece& first = read.pieces[1];
        EXPECT_EQ(first.kind, adif_contact);
        EXPECT_EQ(first.number, 1);
        ASSERT_EQ(first.fields.size(), 3u);
        const adif_field* call = find_field(first, "CALL");
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(field_name(first, *call), "Call");
        EXPECT_EQ(field_value(first, *call), "W1AW");
        const adif_field* notes = find_field(first, "notes");
        ASSERT_NE(notes, nullptr);
        // The 7 bytes count the carriage return and line feed, and the angle brackets inside are
        // not taken for a tag.
        EXPECT_EQ(field_value(first, *notes), "x<y>z\r\n");
        // type is a position within the piece's bytes, not a pointer, so it remains right when the
        // piece is copied.
        EXPECT_EQ(std::string(first.bytes, notes->type, notes->type_length), "M");
        // The piece ends with its end tag; the line feed after it belongs to the next piece.
        EXPECT_EQ(first.bytes.substr(first.end_tag), "<eor>");
        EXPECT_EQ(find_field(first, "NAME"), nullptr);

        const adif_piece& second = read.pieces[2];
        EXPECT_EQ(second.number, 2);
        const adif_field* grid = find_field(second, "GRIDSQUARE");
        // A field of length 0 is found with an empty value, unlike a missing field, which gives a
        // null pointer.
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(field_value(second, *grid), "");
    }
}

// A piece as its kind and the names of its fields: C[CALL;MODE].
std::string shape_of(const read_log& read)
{
    std::string shape;
    for (const adif_piece& piece : read.pieces) {
        if (!shape.empty())
            shape += ' ';
        shape += piece.kind == adif_header ? "H" : piece.kind == adif_contact ? "C" : "T";
        if (piece.kind == adif_tail)
            continue;
        shape += '[';
        for (const adif_field& field : piece.fields) {
            if (shape.back() != '[')
                shape += ';';
            shape += field_name(piece, field);
            shape += '=';
            shape += field_value(piece, field);
        }
        shape += ']';
    }
    return shape;
}

TEST(AdifReader, TakesOddButLegalShapes)
{
    struct {
        const char* log;
        const char* shape;
    } cases[] = {
        // The confirmation service's download: a comment after a value,
        // and a tag without a length after the last contact.
        {"ARRL Logbook of the World Status Report\nGenerated at 2024-06-03 10:00:00\n\n"
         "<PROGRAMID:4>LoTW\n<APP_LoTW_LASTQSL:19>2024-06-02 10:00:00\n\n<eoh>\n\n"
         "<APP_LoTW_OWNCALL:5>W1AWX\n<CALL:5>K1ABC\n<QSL_RCVD:1>Y\n"
         "<APP_LoTW_RXQSL:19>2024-06-02 10:00:00 // QSL record inserted/modified at LoTW\n<eor>\n\n"
         "<APP_LoTW_EOF>\n",
         "H[PROGRAMID=LoTW;APP_LoTW_LASTQSL=2024-06-02 10:00:00] "
         "C[APP_LoTW_OWNCALL=W1AWX;CALL=K1ABC;QSL_RCVD=Y;APP_LoTW_RXQSL=2024-06-02 10:00:00] T"},
        // Every character a name may hold but a blank at its ends.
        {"<9A/F4MYH:8>9A/Youth<APP_MY-LOG_X:1>1<A B:1>x"
         "<!\"#$%&'()*+-./;=?@[\\]^_`|~09az:1>y<CALL:4>W1AW<EOR>",
         "C[9A/F4MYH=9A/Youth;APP_MY-LOG_X=1;A B=x;!\"#$%&'()*+-./;=?@[\\]^_`|~09az=y;CALL=W1AW]"},
        // Tags without a length among the fields, and in the header.
        {"Exported <b>today</b> <hr>\n<EOH>\n<CALL:4>W1AW <b>bold</b> <MODE:2>CW<APP_X_END><EOR>",
         "H[] C[CALL=W1AW;MODE=CW]"},
        // Types in tags, a multi-line value, lengths with leading zeros.
        {"<CALL:4:S>W1AW<FREQ:6:N>14.074<QSO_DATE:8:D>20240601<NOTES:4:M>a\r\nb<RST_RCVD:03>599<EOR>",
         "C[CALL=W1AW;FREQ=14.074;QSO_DATE=20240601;NOTES=a\r\nb;RST_RCVD=599]"},
        // Lower and mixed case, CR LF, text after <EOR>, <EOR:0> and <EOH:0>.
        {"log\r\n<adif_ver:5>3.1.4\r\n<Eoh:0>\r\n<call:4>w1aw\r\n<eor> worked twice\r\n"
         "<Call:4>K2AB<EoR:0>  end of log\r\n",
         "H[adif_ver=3.1.4] C[call=w1aw] C[Call=K2AB] T"},
        // A value holding what would be tags, and a '>' in the text.
        {"<NOTES:11><eor><eoh> <CALL:4>W1AW -> ok<EOR>", "C[NOTES=<eor><eoh> ;CALL=W1AW]"},
        // Only tags without a length: all header text, or all tail.
        {"<APP_LoTW_EOF>\n", "T"},
    };
    for (const auto& c : cases) {
        for (std::size_t step : steps) {
            read_log read = read_all(c.log, step);
            ASSERT_EQ(read.result, 0) << c.log << ": " << read.error.reason;
            EXPECT_EQ(shape_of(read), c.shape) << "step " << step;
            std::string joined;
            for (const adif_piece& piece : read.pieces)
                joined += piece.bytes;
            EXPECT_EQ(joined, c.log);
        }
    }
}

TEST(AdifReader, RefusesMalformedLogsWithTheByteAndTheContact)
{
    struct {
        const char* log;
        long long offset;
        long contact;
        const char* reason;
    } cases[] = {
        {"<call:10>W1AW<eor>", 0, 1, "the length of <call:10> runs past the end of the log"},
        {"<call:4>W1AW<eor>\n<call:4>K2AB", 18, 2,
         "the log ends inside a contact: no <EOR> after its fields"},
        {"<call:4>W1AW<eor><call:4", 17, 2, "the tag is never closed"},
        {"<call:4>W1AW<eor><call", 17, 2, "the tag is never closed"},
        {"<eoh><call:x>W1AW<eor>", 5, 1, "the length of <call:...> is not a number"},
        {"<call:1234567890>", 0, 1, "the length of <call:...> is too large"},
        // A tag without a length is text: the contact has no <EOR>.
        {"<call:4>W1AW<rst>", 0, 1, "the log ends inside a contact: no <EOR> after its fields"},
        {"<call :4>W1AW<eor>", 0, 1, "the field name 'call ' ends with a blank"},
        {"<eoh>< call:4>W1AW<eor>", 5, 1, "'<' begins no field: a field is <NAME:LENGTH>"},
        {"<call,x:4>W1AW<eor>", 0, 1, "the tag <call... is not closed by '>'"},
        {"<call{x}:4>W1AW<eor>", 0, 1, "the tag <call... is not closed by '>'"},
        {"<ca\tll:4>W1AW<eor>", 0, 1, "the tag <ca... is not closed by '>'"},
        {"hdr<eoh><eor>", 8, 1, "<EOR> ends a contact without fields"},
        {"<call:4>W1AW<eor><eoh>", 17, 2, "<EOH> after the first contact"},
        {"<call:4>W1AW<eor>love < 3", 22, 2, "'<' begins no field: a field is <NAME:LENGTH>"},
        {"<call:4>W1AW<eor <call:4>K2AB<eor>", 12, 1, "the tag <eor... is not closed by '>'"},
        {"<call:4:s W1AW<eor>", 0, 1, "the tag <call:4:s... is not closed by '>'"},
    };
    for (const auto& c : cases) {
        for (std::size_t step : steps) {
            read_log read = read_all(c.log, step);
            EXPECT_EQ(read.result, -1) << c.log;
            EXPECT_EQ(read.error.offset, c.offset) << c.log;
            EXPECT_EQ(read.error.contact, c.contact) << c.log;
            EXPECT_EQ(read.error.reason, c.reason) << c.log;
        }
    }
}

TEST(AdifReader, BoundsWhatOnePieceMayHold)
{
    // The announced length alone is refused, before the value is looked for: the log ends right
    // after the tag, yet the reason is not that it runs past the end.
    std::string log = "<call:4>W1AW<eor><notes:" + std::to_string(largest_piece_bytes + 1) + ">";
    read_log read = read_all(log, 1 << 20);
    EXPECT_EQ(read.result, -1);
    EXPECT_EQ(read.error.reason, "the length of <notes:...> is too large");

    // Text without any tag must not be gathered without bound either.
    std::string text(largest_piece_bytes + 10, 'x');
    read = read_all(text, 1 << 20);
    EXPECT_EQ(read.result, -1);
    EXPECT_EQ(read.error.reason, "more than 16 MiB of log without <EOR>");
}

// The length is counted from the value, 10 for "JOHN SMITH". An empty type leaves out its colon as
// well, and the name keeps its case.
TEST(AdifField, TextOfATag)
{
    EXPECT_EQ(field_text("name", "", "JOHN SMITH"), "<name:10>JOHN SMITH");
    EXPECT_EQ(field_text("NAME", "S", ""), "<NAME:0:S>");
    EXPECT_TRUE(is_blank("  "));
    EXPECT_FALSE(is_blank(" x"));
}

}  // namespace
