#!/usr/bin/env python3
"""Writes the main window into the bundle's main nib: "MainWindow", the two content views "_Acquire" (item 1,
the live view) and "_Gallery" (item 2, the gallery view), the drawers "Drawer_Measurement",
"Drawer_TimeLapse" and "Drawer_Fluorescence", the menu bar "MenuBar" with its menus and the pop-up menus of
the two views; the application icons (cross, down, up, right, left, prefs .icns) and the link
Resources/exiftool/exiftool to the exiftool scripts/setup.sh installs.

The menus are the two tables MENU_BAR and MENUS below: add a row to either to add a menu (a row of MENU_BAR
is also a menu of the bar, in table order). Run from anywhere; rerunning replaces what it wrote."""
import os
import plistlib
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prefs_nib import packbits  # noqa: E402

RES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources', 'OrvantaCapture.app',
                   'Contents', 'Resources')
EXIFTOOL = '/usr/bin/exiftool'

# The menu bar, one row a menu: (nib name, menu id, title, items); an item is (title, command) or None
# for a separator.
MENU_BAR = [
    ('MenuBar_Application', 128, 'OrvantaCapture',
     [('About OrvantaCapture', 'abou'), None, ('Preferences...', 'pref'), None, ('Quit OrvantaCapture', 'quit')]),
    ('MenuBar_File', 129, 'File',
     [('Load Settings...', 'LOAD'), ('Save Settings...', 'SAVE'), None, ('Reset Settings', 'RESE')]),
    ('MenuBar_Edit', 130, 'Edit', [('Select All', 'sall')]),
    ('MenuBar_View', 131, 'View', [('Acquire', 'ACQU'), ('Gallery', 'GALE')]),
]

# Other menus of the nib (pop-up and context menus), the same rows.
MENUS = [
    ('ModePopup', 201, 'Mode', [('Acquire', ''), ('Gallery', '')]),
    ('Resolution_Live', 202, 'Live resolution', []),
    ('Resolution_Capture', 203, 'Capture resolution', []),
    ('GraphToolPopup', 204, 'Graphics', []),
    ('Measurement', 300, 'Measurement',
     [('Duplicate', ''), ('Delete', ''), ('Delete All', ''), None, ('Length…', '')]),
]

WIDTH, HEIGHT = 1000, 700  # the main window's content
RIGHT = 690                # the control column of both views
COLUMN = WIDTH - RIGHT - 10


def c(kind, id_, frame, **kw):
    d = {'kind': kind, 'id': id_, 'frame': list(frame)}
    d.update(kw)
    return d


def text(id_, x, y, w, t=None, h=16, **kw):
    d = c('static-text', id_, (x, y, w, h), **kw)
    if t is not None:
        d['text'] = t
    return d


def bevel(id_, x, y, title, w=28, toggles=False):
    d = c('bevel', id_, (x, y, w, 24), title=title)
    if toggles:
        d['toggles'] = True
        d['value'] = 0
    return d


def slider_row(label, slider, value_text, reset, y):
    """A labelled slider with its value text and, when given, its reset button."""
    row = [text(0, RIGHT, y + 2, 80, label),
           c('slider', slider, (RIGHT + 80, y, 150, 20), minimum=0, maximum=10000, value=5000),
           text(value_text, RIGHT + 236, y + 2, 44)]
    if reset:
        row.append(c('push', reset, (RIGHT + 282, y, 18, 20), title='R'))
    return row


def view_buttons(base, y):
    """The image view's buttons under it: exposure warning, zoom in and out, hand, rotation, crop, balance
    and its reset (numbers base + 2 ... base + 9), the zoom factor text (base + 21)."""
    return [bevel(base + 2, 10, y, '!', toggles=True), bevel(base + 3, 44, y, '+'), bevel(base + 4, 78, y, '-'),
            bevel(base + 5, 112, y, 'H', toggles=True), bevel(base + 6, 146, y, 'Rot'),
            bevel(base + 7, 180, y, 'Crop', w=40, toggles=True), bevel(base + 8, 226, y, 'WB', toggles=True),
            c('push', base + 9, (260, y + 2, 60, 20), title='Reset'), text(base + 21, 330, y + 4, 80)]


def image_rows(base, y, saturation, resets):
    """The image parameters: saturation, gamma, colour balance, contrast and brightness."""
    sat_slider, sat_text = saturation
    rows = [('Saturation', sat_slider, sat_text, resets[3]), ('Gamma', base + 35, base + 36, resets[2]),
            ('Red', base + 42, base + 45, resets[4]), ('Green', base + 43, base + 46, resets[5]),
            ('Blue', base + 44, base + 47, resets[6]), ('Contrast', base + 48, base + 49, resets[0]),
            ('Brightness', base + 50, base + 51, resets[1])]
    out = []
    for label, slider, value, reset in rows:
        out += slider_row(label, slider, value, reset, y)
        y += 24
    return out, y


def acquire_view():
    v = [c('popup', 2062, (10, 8, 130, 20), menu='ModePopup', value=1),
         text(2028, 150, 10, 300),
         bevel(2063, 456, 6, 'v', w=24),
         c('user-pane', 2001, (10, 40, 670, 520))]
    v += view_buttons(2000, 566)
    v += [text(2017, 420, 570, 80), text(2018, 510, 570, 80), text(2019, 600, 570, 80),
          c('user-pane', 2025, (10, 598, 300, 40))]
    v += [bevel(2000, RIGHT, 6, 'Camera', w=72, toggles=True), bevel(2022, RIGHT + 76, 6, 'Measure', w=72, toggles=True),
          bevel(2023, RIGHT + 152, 6, 'Fluor.', w=72, toggles=True),
          bevel(2024, RIGHT + 228, 6, 'Lapse', w=72, toggles=True)]
    v += [c('user-pane', 2020, (RIGHT, 38, COLUMN - 24, 96)), c('push', 2061, (RIGHT + 282, 38, 18, 20), title='R')]
    y = 138
    v += [text(0, RIGHT, y + 2, 80, 'Exposure'),
          c('slider', 2011, (RIGHT + 80, y, 150, 20), minimum=0, maximum=10000, value=5000),
          text(2013, RIGHT + 236, y + 2, 44)]
    y += 24
    v += [c('push', 2015, (RIGHT + 80, y, 70, 20), title='Auto'),
          c('check', 2038, (RIGHT + 156, y, 140, 20), title='Minimize gain', value=0)]
    y += 24
    v += slider_row('Gain', 2012, 2014, None, y)
    y += 26
    rows, y = image_rows(2000, y, (2033, 2034), [2054, 2055, 2056, 2057, 2058, 2059, 2060])
    v += rows
    v += [bevel(2026, RIGHT, y, 'RGB', w=40), text(2037, RIGHT + 46, y + 4, 100, 'Colour'),
          bevel(2052, RIGHT + 150, y, 'Gr', toggles=True),
          c('popup', 2053, (RIGHT + 184, y + 2, 116, 20), menu='GraphToolPopup')]
    y += 30
    v += [text(0, RIGHT, y + 2, 60, 'Live'), c('popup', 2016, (RIGHT + 60, y, 240, 20), menu='Resolution_Live')]
    y += 24
    v += [text(0, RIGHT, y + 2, 60, 'Capture'),
          c('popup', 2027, (RIGHT + 60, y, 240, 20), menu='Resolution_Capture')]
    y += 28
    v += [text(2066, RIGHT, y + 2, 80, 'Description'), c('edit-text', 2039, (RIGHT + 80, y, 220, 20))]
    y += 24
    v += [text(2067, RIGHT, y + 2, 80, 'Prefix'), c('edit-text', 2040, (RIGHT + 80, y, 220, 20))]
    y += 24
    v += [text(2068, RIGHT, y + 2, 80, 'Next'), text(2041, RIGHT + 80, y + 2, 220)]
    y += 20
    v += [text(2069, RIGHT, y + 2, COLUMN)]
    y += 24
    v += [c('push', 2010, (RIGHT, y, 100, 24), title='Capture'), text(2030, RIGHT + 104, y + 4, 40),
          c('push', 2031, (RIGHT + 150, y, 100, 24), title='Stop', visible=False),
          text(2032, RIGHT + 254, y + 4, 40, visible=False)]
    y += 28
    v += [c('progress', 2029, (RIGHT, y, COLUMN, 12), minimum=0, maximum=100, value=0)]
    y += 20
    v += [c('push', 2070, (RIGHT, y, 110, 20), title='Preferences...', command='pref'),
          c('group', 2300, (RIGHT + 116, y, 20, 20)), c('group', 2400, (RIGHT + 140, y, 20, 20)),
          c('group', 2500, (RIGHT + 164, y, 20, 20))]
    return {'class': 'plain', 'title': 'Acquire', 'bounds': [0, 0, WIDTH, HEIGHT],
            'controls': [c('user-pane', 1, (0, 0, WIDTH, HEIGHT), subviews=v)]}


def gallery_view():
    v = [c('popup', 4063, (10, 8, 130, 20), menu='ModePopup', value=2),
         c('push', 4027, (150, 8, 120, 20), title='Change...'),
         c('user-pane', 4001, (10, 40, 670, 440)),
         c('user-pane', 4100, (10, 40, 670, 440), visible=False)]
    v += view_buttons(4000, 486)
    v += [c('user-pane', 4025, (420, 486, 260, 40)), c('user-pane', 4200, (10, 540, 980, 150))]
    v += [bevel(4023, RIGHT + 228, 6, 'Fluor.', w=72, toggles=True),
          c('user-pane', 4020, (RIGHT, 38, COLUMN - 24, 96)), c('push', 4061, (RIGHT + 282, 38, 18, 20), title='R')]
    rows, y = image_rows(4000, 162, (4052, 4053), [4054, 4055, 4056, 4057, 4058, 4059, 4060])
    v += rows
    v += [bevel(4026, RIGHT, y, 'RGB', w=40), text(4037, RIGHT + 46, y + 4, 100, 'Colour'),
          c('group', 4300, (RIGHT + 150, y, 20, 20)), c('group', 4500, (RIGHT + 174, y, 20, 20))]
    y += 30
    v += [c('push', 4062, (RIGHT, y, 110, 20), title='Preferences...', command='pref')]
    return {'class': 'plain', 'title': 'Gallery', 'bounds': [0, 0, WIDTH, HEIGHT],
            'controls': [c('user-pane', 2, (0, 0, WIDTH, HEIGHT), subviews=v)]}


def main_window():
    return {'class': 'document', 'title': 'OrvantaCapture', 'bounds': [80, 60, WIDTH, HEIGHT],
            'attributes': ['close', 'collapse', 'resizable', 'standard-handler', 'compositing']}


def drawer(title, width, height, controls=()):
    # Drawers open on the right edge of the main window.
    return {'class': 'drawer', 'title': title, 'bounds': [0, 0, width, height],
            'attributes': ['standard-handler'], 'edge': 4, 'controls': list(controls)}


def fluorescence_drawer():
    # The two halves (live 1000, gallery 2000) and the buttons between the modes (600 to live, 700 to the
    # gallery), which the main window switches by mode.
    return drawer('Fluorescence', 320, 560, [
        c('user-pane', 1000, (10, 40, 300, 230)), c('user-pane', 2000, (10, 290, 300, 260)),
        c('push', 600, (10, 8, 140, 20), title='Back to Live'), c('push', 700, (170, 8, 140, 20), title='To Gallery')])


def menu(id_, title, items):
    out = []
    for item in items:
        if item is None:
            out.append({'separator': True})
        else:
            entry = {'title': item[0]}
            if item[1]:
                entry['command'] = item[1]
            out.append(entry)
    return {'id': id_, 'title': title, 'items': out}


def menu_bar():
    return {'id': 1, 'title': '', 'items': [{'title': title, 'submenu': name} for name, _, title, _ in MENU_BAR]}


def icon_family(draw):
    """A 32 x 32 icon family (il32 and l8mk) of draw(x, y) -> (r, g, b) or None."""
    rgb, mask = [], []
    for y in range(32):
        for x in range(32):
            p = draw(x, y)
            rgb.append(p or (0, 0, 0))
            mask.append(0xFF if p else 0)
    il32 = b''.join(packbits(bytes(p[ch] for p in rgb)) for ch in range(3))
    elements = [(b'il32', il32), (b'l8mk', bytes(mask))]
    body = b''.join(t + struct.pack('>I', len(b) + 8) + b for t, b in elements)
    return b'icns' + struct.pack('>I', len(body) + 8) + body


INK = (0x30, 0x38, 0x48)


def arrow(direction):
    """A filled triangle pointing down, up, right or left."""
    def draw(x, y):
        u, v = {'down': (x, y), 'up': (x, 31 - y), 'right': (y, x), 'left': (y, 31 - x)}[direction]
        return INK if 6 <= v <= 25 and abs(u - 15.5) <= (25 - v) * 0.55 + 0.5 else None
    return draw


def cross(x, y):
    return (0xC0, 0x20, 0x20) if (abs(x - y) <= 2 or abs(x + y - 31) <= 2) and 4 <= x <= 27 else None


def prefs(x, y):
    """A gear: a ring with eight teeth round a hole."""
    dx, dy = x - 15.5, y - 15.5
    r2 = dx * dx + dy * dy
    tooth = r2 <= 14.5 ** 2 and (abs(dx) <= 2.5 or abs(dy) <= 2.5 or abs(abs(dx) - abs(dy)) <= 3)
    return (0x60, 0x68, 0x78) if (16 <= r2 <= 10.5 ** 2) or (tooth and r2 >= 16) else None


ICONS = {'cross': cross, 'down': arrow('down'), 'up': arrow('up'), 'right': arrow('right'), 'left': arrow('left'),
         'prefs': prefs}


def main():
    path = os.path.join(RES, 'main.nib')
    with open(path, 'rb') as f:
        nib = plistlib.load(f)
    windows = nib['windows']
    windows['MainWindow'] = main_window()
    windows['_Acquire'] = acquire_view()
    windows['_Gallery'] = gallery_view()
    windows['Drawer_Measurement'] = drawer('Measurement', 300, 500)
    windows['Drawer_TimeLapse'] = drawer('Time Lapse', 300, 500)
    windows['Drawer_Fluorescence'] = fluorescence_drawer()
    menus = nib.setdefault('menus', {})
    menus['MenuBar'] = menu_bar()
    for name, id_, title, items in MENU_BAR + MENUS:
        menus[name] = menu(id_, title, items)
    with open(path, 'wb') as f:
        plistlib.dump(nib, f, sort_keys=True)
    for name, draw in ICONS.items():
        with open(os.path.join(RES, name + '.icns'), 'wb') as f:
            f.write(icon_family(draw))
    link = os.path.join(RES, 'exiftool', 'exiftool')
    os.makedirs(os.path.dirname(link), exist_ok=True)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(EXIFTOOL, link)


if __name__ == '__main__':
    main()
