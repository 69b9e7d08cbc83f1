#!/usr/bin/env python3
"""Writes the application's cursor resources (CURS 128-132) into the bundle: the two pick cursors, the
move cursor over a graphic or the crop rectangle, and the two diagonal resize cursors of the corner handles.
Each file is the stored record: 16 rows of image bits, 16 rows of mask bits, the hot spot (v, h), all
big-endian. In the pictures '#' is black, '.' white and ' ' not drawn. Run from anywhere; rerunning
replaces what it wrote."""
import os
import struct

RES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources', 'OrvantaCapture.app',
                   'Contents', 'Resources')

CURSORS = {
    # Pick (tool 2): a pipette, the hot spot at its tip.
    128: ((15, 0), [
        '           ...  ',
        '          .###. ',
        '         .#####.',
        '       ...#####.',
        '      .#######. ',
        '       .#####.  ',
        '      .#.###.   ',
        '     .#.. .#.   ',
        '    .#.. .      ',
        '   .#..         ',
        '  .#..          ',
        ' .#..           ',
        '.#..            ',
        '.#.             ',
        '..              ',
        '                ',
    ]),
    # Pick (tool 3): a cross hair with a hollow centre, the hot spot in its middle.
    129: ((7, 7), [
        '      ...       ',
        '      .#.       ',
        '      .#.       ',
        '      .#.       ',
        '      .#.       ',
        '       .        ',
        '.....  .  ..... ',
        '.####.. ..####. ',
        '.....  .  ..... ',
        '       .        ',
        '      .#.       ',
        '      .#.       ',
        '      .#.       ',
        '      .#.       ',
        '      ...       ',
        '                ',
    ]),
    # Move: four arrows.
    130: ((7, 7), [
        '       .        ',
        '      .#.       ',
        '     .###.      ',
        '    .#####.     ',
        '   ....#....    ',
        '  .#.  #  .#.   ',
        ' .##.  #  .##.  ',
        '.##############.',
        ' .##.  #  .##.  ',
        '  .#.  #  .#.   ',
        '   ....#....    ',
        '    .#####.     ',
        '     .###.      ',
        '      .#.       ',
        '       .        ',
        '                ',
    ]),
    # Resize from the top-left or bottom-right corner.
    131: ((7, 7), [
        '........        ',
        '.######.        ',
        '.#####.         ',
        '.####.          ',
        '.#####.         ',
        '.##.###.        ',
        '.#. .###.       ',
        '..   .###.      ',
        '      .###.   ..',
        '       .###. .#.',
        '        .###.##.',
        '         .#####.',
        '          .####.',
        '         .#####.',
        '        .######.',
        '        ........',
    ]),
    # Resize from the top-right or bottom-left corner.
    132: ((7, 8), [
        '        ........',
        '        .######.',
        '         .#####.',
        '          .####.',
        '         .#####.',
        '        .###.##.',
        '       .###. .#.',
        '      .###.   ..',
        '..   .###.      ',
        '.#. .###.       ',
        '.##.###.        ',
        '.#####.         ',
        '.####.          ',
        '.#####.         ',
        '.######.        ',
        '........        ',
    ]),
}


def record(hot, rows):
    assert len(rows) == 16 and all(len(r) == 16 for r in rows)
    data = [sum(1 << (15 - x) for x, ch in enumerate(r) if ch == '#') for r in rows]
    mask = [sum(1 << (15 - x) for x, ch in enumerate(r) if ch in '#.') for r in rows]
    return struct.pack('>16H16Hhh', *data, *mask, hot[0], hot[1])


def main():
    for cid, (hot, rows) in CURSORS.items():
        with open(os.path.join(RES, 'CURS-%d.rsrc' % cid), 'wb') as f:
            f.write(record(hot, rows))


if __name__ == '__main__':
    main()
