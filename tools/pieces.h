// Pieces: a text of record lines made into records on many threads at once.
// The text is cut into pieces of whole lines, each piece is made into a
// record set of its own on a thread of its own, and the pieces' sets are
// joined in their order, so that the records and what is refused are those
// that reading the text line by line would give. kavbuild's record lines
// and the Canadian list are read so; each says what its lines become.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"

// A run of whole lines and the records made from it; its line numbers
// count from 1 at its own start.
struct record_piece {
    std::string own;              // the lines, when they are not a view of a text that outlives the piece
    std::string_view text;
    record_set set;
    long line_feeds = 0;          // line feeds in text
    long refused_line = 0;        // 0, or the line of a record the compiler refused
    std::string reason;           // why it was refused
};

// Hands start a piece for every piece_size bytes' worth of whole lines at
// the front of text (each ends at the first line feed at or after that
// size), and one for all that is left when last is set: the bytes taken.
template <typename Start>
std::size_t cut_whole_lines(std::string_view text, std::size_t piece_size, bool last, Start start)
{
    std::size_t taken = 0;
    while (piece_size > 0 && text.size() - taken >= piece_size) {
        std::size_t feed = text.find('\n', taken + piece_size - 1);
        if (feed == std::string_view::npos)
            break;
        start(text.substr(taken, feed + 1 - taken));
        taken = feed + 1;
    }
    if (last && taken < text.size()) {
        start(text.substr(taken));
        taken = text.size();
    }
    return taken;
}

// Copies the record sets in order behind what set holds, their records'
// offsets moved to their places, by a few threads, each taking a run of
// them. The caller has checked that the whole stays within an index's
// reach.
void copy_in_order(record_set& set, const std::vector<const record_set*>& parts);
