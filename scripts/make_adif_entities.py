#!/usr/bin/env python3
"""Writes geo/adif_entity_table.h, the project's copy of ADIF's table of DXCC
entities (the DXCC_Entity_Code enumeration: each entity's number and the
name that ADIF's COUNTRY field carries), from a list of code<TAB>name lines
(lines beginning with # are comments).

Run it from the top of the sources:
  python3 scripts/make_adif_entities.py [LIST]
LIST is ../shared/data/adif-dxcc-entities.tsv unless named.
"""
import sys

LONGEST_NAME = 80


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else '../shared/data/adif-dxcc-entities.tsv'
    rows = []
    with open(source, encoding='ascii') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\r\n')
            if not line or line.startswith('#'):
                continue
            fields = line.split('\t')
            if len(fields) != 2 or not fields[0].isdigit() or not fields[1].strip():
                sys.exit('make_adif_entities: %s:%d: not a code and a name' % (source, number))
            name = fields[1].strip()
            if '"' in name or '\\' in name or len(name) > LONGEST_NAME:
                sys.exit('make_adif_entities: %s:%d: a name the table cannot hold' % (source, number))
            rows.append((int(fields[0]), name))
    rows.sort()
    for (a, _), (b, _) in zip(rows, rows[1:]):
        if a == b:
            sys.exit('make_adif_entities: %s: entity %d named twice' % (source, a))
    out = []
    out.append('// ADIF\'s table of DXCC entities, written by scripts/make_adif_entities.py')
    out.append('// from the DXCC_Entity_Code enumeration; do not edit it by hand.')
    out.append('// Each entity\'s number with the name ADIF\'s COUNTRY field carries, in')
    out.append('// order of number; 0 is the station known to be in no entity.')
    out.append('#pragma once')
    out.append('')
    out.append('struct adif_entity_row {')
    out.append('    int number;')
    out.append('    const char* name;')
    out.append('};')
    out.append('')
    out.append('constexpr adif_entity_row adif_entity_rows[] = {')
    for code, name in rows:
        out.append('    {%d, "%s"},' % (code, name))
    out.append('};')
    with open('geo/adif_entity_table.h', 'w') as f:
        f.write('\n'.join(out) + '\n')
    print('make_adif_entities: %d entities' % len(rows))


if __name__ == '__main__':
    main()
