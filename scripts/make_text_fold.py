#!/usr/bin/env python3
"""Writes src/text_fold_table.h, the table of the ASCII fold, from the
Unicode character database that Python's unicodedata module carries.

Every Latin letter (a character of a letter category whose name begins with
LATIN, or FULLWIDTH LATIN) is written as the ASCII letters that stand for it,
in its own case:
  - its compatibility decomposition without its marks, when that is ASCII
    letters alone (A with grave is A, the ligature ffi is ffi, DZ with caron
    is DZ, every letter of Latin Extended Additional);
  - else its name: LATIN CAPITAL LETTER D WITH STROKE is D, LATIN SMALL
    LIGATURE OE is oe, LATIN CAPITAL LETTER TZ is TZ, a digraph of two
    letters is those letters, and the few letters of their own name below.
A letter that has neither takes the fold of its other case, in its own
case, so that capital and small letters fold alike (HWAIR is HV, as its
small letter HV is). Letters that have none of these (the turned, reversed and small-capital letters of
phonetics, the clicks) are left out, and the fold writes them as a blank.
The combining marks of the diacritical blocks are dropped: a letter written
with a combining accent keeps its letter.

Run it from the top of the sources: python3 scripts/make_text_fold.py
"""
import re
import sys
import unicodedata

# Letters whose name tells no ASCII letter by itself.
OWN_NAMES = {
    'SHARP S': 'SS', 'THORN': 'TH', 'ETH': 'D', 'DOTLESS I': 'I', 'DOTLESS J': 'J',
    'KRA': 'K', 'LONG S': 'S', 'ENG': 'N', 'SCHWA': 'A', 'EZH': 'Z', 'OPEN E': 'E',
    'OPEN O': 'O', 'AFRICAN D': 'D', 'ALPHA': 'A', 'OLD POLISH O': 'O',
    'MIDDLE-WELSH LL': 'LL', 'MIDDLE-WELSH V': 'V', 'VOLAPUK AE': 'AE',
    'VOLAPUK OE': 'OE', 'VOLAPUK UE': 'UE',
}
MARK_BLOCKS = [(0x0300, 0x036F), (0x1AB0, 0x1AFF), (0x1DC0, 0x1DFF), (0x20D0, 0x20FF),
               (0xFE20, 0xFE2F)]
NAME = re.compile(r'(?:FULLWIDTH )?LATIN (CAPITAL|SMALL) (?:LETTER|LIGATURE) (.+)$')
MOST_LETTERS = 3


def from_name(name):
    match = NAME.match(name)
    if not match:
        return None
    base = re.split(r' WITH | PRECEDED BY ', match.group(2))[0]
    base = re.sub(r' (DIGRAPH|ROTUNDA)$', '', base)
    base = re.sub(r'^INSULAR ', '', base)
    if base in OWN_NAMES:
        letters = OWN_NAMES[base]
    elif re.fullmatch(r'[A-Z]{1,3}', base):
        letters = base
    else:
        return None
    return letters if match.group(1) == 'CAPITAL' else letters.lower()


def fold_of(code):
    char = chr(code)
    name = unicodedata.name(char, '')
    if not unicodedata.category(char).startswith('L'):
        return None
    if not (name.startswith('LATIN ') or name.startswith('FULLWIDTH LATIN ')):
        return None
    plain = ''.join(c for c in unicodedata.normalize('NFKD', char)
                    if not unicodedata.category(c).startswith('M'))
    if plain and all(c.isascii() and c.isalpha() for c in plain):
        return plain
    return from_name(name)


def case_fold_of(code):
    """A letter's fold, or else its other case's in its own case: capital
    and small letters fold alike (HWAIR is HV, as its small letter HV is)."""
    letters = fold_of(code)
    if letters is not None:
        return letters
    char = chr(code)
    if fold_of(code) is None and unicodedata.category(char) in ('Lu', 'Ll'):
        other = char.lower() if unicodedata.category(char) == 'Lu' else char.upper()
        if len(other) == 1 and other != char and ord(other) >= 0x80:
            letters = fold_of(ord(other))
            if letters is not None:
                return letters.upper() if unicodedata.category(char) == 'Lu' else letters.lower()
    return None


def main():
    rows = []
    for code in range(0x80, 0x110000):
        letters = case_fold_of(code)
        if letters is None:
            continue
        if len(letters) > MOST_LETTERS:
            sys.exit('make_text_fold: U+%04X folds to %s, more than %d letters'
                     % (code, letters, MOST_LETTERS))
        rows.append((code, letters))
    marks = []
    for first, last in MARK_BLOCKS:
        run = None
        for code in range(first, last + 1):
            if unicodedata.category(chr(code)) == 'Mn':
                if run and run[1] == code - 1:
                    run[1] = code
                else:
                    run = [code, code]
                    marks.append(run)
    out = []
    out.append('// The table of the ASCII fold, written by scripts/make_text_fold.py from')
    out.append('// the Unicode character database %s; do not edit it by hand.'
               % unicodedata.unidata_version)
    out.append('// Each Latin letter with the ASCII letters that stand for it, in its')
    out.append('// own case, in order of code point; and the runs of combining marks,')
    out.append('// which the fold drops.')
    out.append('#pragma once')
    out.append('')
    out.append('#include <cstdint>')
    out.append('')
    out.append('struct latin_fold_row {')
    out.append('    std::uint32_t code;')
    out.append('    char letters[%d];' % (MOST_LETTERS + 1))
    out.append('};')
    out.append('')
    out.append('struct combining_mark_run {')
    out.append('    std::uint32_t first, last;')
    out.append('};')
    out.append('')
    out.append('constexpr latin_fold_row latin_fold_rows[] = {')
    line = '   '
    for code, letters in rows:
        item = ' {0x%04X, "%s"},' % (code, letters)
        if len(line) + len(item) > 100:
            out.append(line)
            line = '   '
        line += item
    out.append(line)
    out.append('};')
    out.append('')
    out.append('constexpr combining_mark_run combining_mark_runs[] = {')
    for first, last in marks:
        out.append('    {0x%04X, 0x%04X},' % (first, last))
    out.append('};')
    with open('src/text_fold_table.h', 'w') as f:
        f.write('\n'.join(out) + '\n')
    print('make_text_fold: %d letters, %d runs of marks' % (len(rows), len(marks)))


if __name__ == '__main__':
    main()
