#!/usr/bin/env python3
"""Adds the preferences windows ("Preferences", "Prefs_Measurement", "Prefs_Fluorescence") to the bundle's
main nib and writes the lock icons (icns 6600 open, 6601 closed) and the test picture (PICT 128).
Run from anywhere; rerunning replaces what it wrote."""
import os
import plistlib
import struct

RES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources', 'OrvantaCapture.app',
                   'Contents', 'Resources')


def c(kind, id_, frame, **kw):
    d = {'kind': kind, 'id': id_, 'frame': list(frame)}
    d.update(kw)
    return d


def label(x, y, w, text):
    return c('static-text', 0, (x, y, w, 18), text=text)


def radios(id_, x, y, titles, w=160, value=1, vertical=True):
    # Each radio has an id of its own (the group's times ten plus its index from 1); a click on one is
    # reported as the group's hit with the group's new value.
    subs = []
    for i, t in enumerate(titles):
        fx, fy = (0, i * 22) if vertical else (i * w, 0)
        subs.append(c('radio', id_ * 10 + i + 1, (fx, fy, w, 20), title=t, value=1 if i + 1 == value else 0))
    height = 22 * len(titles) if vertical else 22
    width = w if vertical else w * len(titles)
    return c('radio-group', id_, (x, y, width, height), maximum=len(titles), value=value, subviews=subs)


def pane(id_, subviews, visible=True):
    return c('user-pane', id_, (10, 40, 600, 370), subviews=subviews, visible=visible)


def page1():
    rows = [(101, 102, 'Author'), (103, 104, 'Copyright'), (107, 108, 'City'), (109, 110, 'Country'),
            (111, 112, 'Description')]
    subs = [label(20, 10, 500, 'Written into every saved image:')]
    for i, (check, edit, title) in enumerate(rows):
        y = 40 + i * 32
        subs.append(c('check', check, (20, y, 130, 20), title=title, value=0))
        subs.append(c('edit-text', edit, (160, y, 400, 20)))
    return pane(1, subs)


def page2():
    return pane(2, [
        label(20, 10, 110, 'File prefix:'),
        c('edit-text', 201, (140, 8, 200, 20)),
        label(20, 40, 110, 'File format:'),
        c('popup', 202, (140, 38, 200, 20), menu='ExporterPopup', value=1),
        c('push', 203, (350, 38, 100, 20), title='Options...'),
        c('check', 210, (20, 76, 300, 20), title='Save captured images automatically in:', value=0),
        c('static-text', 211, (40, 100, 540, 18)),
        c('push', 212, (40, 124, 100, 20), title='Choose...'),
        c('push', 213, (150, 124, 100, 20), title='Default'),
        c('push', 214, (260, 124, 100, 20), title='Show'),
        c('check', 220, (20, 160, 300, 20), title='Open captured images with:', value=0),
        c('static-text', 221, (40, 184, 540, 18)),
        c('push', 222, (40, 208, 90, 20), title='Choose...'),
        c('push', 223, (136, 208, 90, 20), title='Clear'),
        c('push', 224, (232, 208, 90, 20), title='Show'),
        c('push', 225, (328, 208, 90, 20), title='Launch'),
        c('push', 226, (424, 208, 70, 20), title='Front'),
        c('push', 227, (500, 208, 70, 20), title='Quit'),
        c('check', 228, (20, 250, 300, 20), title='Minimize the gain', value=0),
        radios(229, 40, 276, ['Best exposure', 'Best gain'], w=160, vertical=False),
    ], visible=False)


def page3():
    return pane(3, [
        c('check', 301, (20, 20, 220, 20), title='Over-exposure alarm', value=0),
        c('bevel', 302, (250, 18, 40, 24), title=''),
        c('little-arrows', 303, (300, 18, 14, 24), minimum=1, maximum=255, value=250, increment=0),
        c('static-text', 304, (320, 22, 50, 18)),
        c('check', 311, (20, 60, 220, 20), title='Under-exposure alarm', value=0),
        c('bevel', 312, (250, 58, 40, 24), title=''),
        c('little-arrows', 313, (300, 58, 14, 24), minimum=0, maximum=254, value=5, increment=0),
        c('static-text', 314, (320, 62, 50, 18)),
        label(20, 104, 220, 'Detail rectangle colour:'),
        c('bevel', 322, (250, 100, 40, 24), title=''),
        radios(323, 40, 136, ['Opaque', 'Transparent'], w=160),
    ], visible=False)


def time_row(group, base, y, title, lock):
    subs = [c('edit-text', base + 1, (0, 0, 30, 20)), label(32, 2, 8, ':'),
            c('edit-text', base + 2, (42, 0, 30, 20)), label(74, 2, 8, ':'),
            c('edit-text', base + 3, (84, 0, 30, 20)), label(116, 2, 8, ':'),
            c('edit-text', base + 4, (126, 0, 40, 20)),
            c('little-arrows', base + 5, (170, -2, 14, 24), minimum=0, maximum=1, value=0, increment=0)]
    return [label(20, y + 2, 140, title), c('group', group, (170, y, 190, 24), subviews=subs),
            c('bevel', lock, (370, y - 2, 28, 28), icon=6600, title='')]


def page4():
    subs = [
        label(20, 10, 120, 'Save the series in:'),
        c('static-text', 411, (140, 10, 440, 18)),
        c('push', 412, (140, 34, 100, 20), title='Choose...'),
        c('push', 413, (250, 34, 100, 20), title='Default'),
        c('push', 414, (360, 34, 100, 20), title='Show'),
        radios(420, 20, 66, ['Single images', 'Movie'], w=130, vertical=False),
        c('push', 421, (300, 66, 120, 20), title='Compression...'),
        label(20, 100, 300, 'Protocol of the series:'),
        radios(430, 20, 120, ['Save automatically', 'Do not save', 'Ask'], w=140, vertical=False),
        radios(440, 20, 152, ['Shortest interval', 'Interval:'], w=150, value=2, vertical=False),
    ]
    subs += time_row(450, 4500, 190, 'Total time:', 4506)
    subs += time_row(460, 4600, 226, 'Interval:', 4606)
    subs += [label(20, 264, 140, 'Number of images:'),
             c('group', 470, (170, 262, 190, 24), subviews=[
                 c('edit-text', 4701, (0, 0, 60, 20)),
                 c('little-arrows', 4702, (64, -2, 14, 24), minimum=0, maximum=1, value=0, increment=0)]),
             c('bevel', 4703, (370, 260, 28, 28), icon=6600, title='')]
    return pane(4, subs, visible=False)


def preferences():
    tabs = c('tabs', 1000, (10, 10, 600, 24), maximum=6, value=1,
             title='Image Info|Acquisition|Interface|Time Lapse|Measurement|Fluorescence')
    return {'class': 'sheet', 'title': 'Preferences', 'bounds': [0, 0, 620, 460],
            'attributes': ['standard-handler', 'compositing'],
            'controls': [tabs, page1(), page2(), page3(), page4(),
                         pane(5, [], visible=False),
                         pane(6, [], visible=False),
                         c('push', 30, (20, 424, 90, 22), title='Defaults'),
                         c('push', 20, (420, 424, 90, 22), title='Cancel'),
                         c('push', 10, (520, 424, 90, 22), title='OK')]}


def measurement():
    view = c('user-pane', 50, (0, 0, 600, 370), subviews=[
        label(20, 20, 120, 'Line:'),
        c('bevel', 502, (150, 16, 40, 24), title=''),
        c('little-arrows', 503, (200, 16, 14, 24), minimum=1, maximum=20, value=1, increment=0),
        c('static-text', 504, (220, 20, 40, 18)),
        c('push', 511, (280, 18, 160, 20), title='Use the text colour'),
        label(20, 60, 120, 'Text:'),
        c('bevel', 505, (150, 56, 40, 24), title=''),
        c('static-text', 506, (200, 60, 240, 18)),
        c('push', 501, (450, 58, 120, 20), title='Font...'),
        c('push', 512, (280, 88, 160, 20), title='Use the line colour'),
        label(20, 124, 120, 'Subdivisions:'),
        c('little-arrows', 507, (150, 120, 14, 24), minimum=1, maximum=20, value=1, increment=0),
        c('static-text', 508, (170, 124, 40, 18)),
        c('check', 509, (20, 160, 300, 20), title='Show the frame', value=0),
        c('check', 510, (20, 186, 300, 20), title='Show the length', value=0),
        c('check', 513, (20, 212, 400, 20), title='Save grey images in colour with their graphics', value=0),
    ])
    return {'class': 'document', 'title': 'Measurement', 'bounds': [0, 0, 600, 370], 'controls': [view]}


def fluorescence():
    cols = [{'property': '1000', 'type': 'text', 'title': '#', 'width': 30},
            {'property': '2000', 'type': 'text', 'title': 'Dye', 'width': 200, 'editable': True},
            {'property': '3000', 'type': 'text', 'title': 'nm', 'width': 80, 'editable': True},
            {'property': '4000', 'type': 'custom', 'title': 'Colour', 'width': 80},
            {'property': '5000', 'type': 'checkbox', 'title': 'Active', 'width': 60, 'editable': True}]
    view = c('user-pane', 60, (0, 0, 600, 370), subviews=[
        c('data-browser', 601, (20, 10, 460, 130), columns=cols),
        c('push', 602, (490, 10, 90, 20), title='Add...'),
        c('push', 603, (490, 36, 90, 20), title='Delete'),
        c('push', 604, (490, 62, 90, 20), title='Edit...'),
        c('check', 605, (20, 160, 400, 20), title='Colour the live image with the filter colour', value=0),
        label(20, 194, 150, 'Prefix of merged images:'),
        c('edit-text', 606, (180, 192, 200, 20)),
    ])
    return {'class': 'document', 'title': 'Fluorescence', 'bounds': [0, 0, 600, 370], 'controls': [view]}


def packbits(channel):
    out = bytearray()
    i = 0
    while i < len(channel):
        run = 1
        while i + run < len(channel) and run < 130 and channel[i + run] == channel[i]:
            run += 1
        if run >= 3:
            out += bytes([run + 125, channel[i]])
            i += run
        else:
            j = i
            lit = bytearray()
            while j < len(channel) and len(lit) < 128:
                if j + 2 < len(channel) and channel[j] == channel[j + 1] == channel[j + 2]:
                    break
                lit.append(channel[j])
                j += 1
            out += bytes([len(lit) - 1]) + lit
            i = j
    return bytes(out)


def lock_icon(closed):
    """A 32 x 32 padlock: body and shackle; the open one's shackle is lifted to the right."""
    rgb, mask = [], []
    for y in range(32):
        for x in range(32):
            body = 6 <= x <= 25 and 15 <= y <= 29
            if closed:
                ring = 9 <= x <= 22 and 3 <= y <= 16 and not (12 <= x <= 19 and 6 <= y <= 16)
            else:
                ring = 15 <= x <= 28 and 0 <= y <= 12 and not (18 <= x <= 25 and 3 <= y <= 12)
                ring = ring or (15 <= x <= 17 and 12 <= y <= 15)
            on = body or ring
            colour = (0x40, 0x40, 0x48) if ring and not body else ((0xC8, 0x9A, 0x20) if closed else (0x60, 0xA0, 0x60))
            rgb.append(colour if on else (0, 0, 0))
            mask.append(0xFF if on else 0)
    il32 = b''.join(packbits(bytes(p[ch] for p in rgb)) for ch in range(3))
    elements = [(b'il32', il32), (b'l8mk', bytes(mask))]
    body = b''.join(t + struct.pack('>I', len(b) + 8) + b for t, b in elements)
    return b'icns' + struct.pack('>I', len(body) + 8) + body


def test_picture(w=64, h=48):
    """A colour gradient: the compression dialog's test image."""
    size = 18 + w * h * 4
    head = struct.pack('>HhhhhHH', size & 0xFFFF, 0, 0, h, w, 0, 0)
    head = head[:10] + b'ORVR' + struct.pack('>HH', w, h)
    px = bytearray()
    for y in range(h):
        for x in range(w):
            px += bytes([0xFF, x * 255 // (w - 1), y * 255 // (h - 1), 0x80])
    return head + bytes(px)


def main():
    path = os.path.join(RES, 'main.nib')
    with open(path, 'rb') as f:
        nib = plistlib.load(f)
    nib['windows']['Preferences'] = preferences()
    nib['windows']['Prefs_Measurement'] = measurement()
    nib['windows']['Prefs_Fluorescence'] = fluorescence()
    nib.setdefault('menus', {})['ExporterPopup'] = {'id': 200, 'title': 'Format', 'items': []}
    with open(path, 'wb') as f:
        plistlib.dump(nib, f)
    for name, data in (('icns-6600.rsrc', lock_icon(False)), ('icns-6601.rsrc', lock_icon(True)),
                       ('PICT-128.rsrc', test_picture())):
        with open(os.path.join(RES, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
