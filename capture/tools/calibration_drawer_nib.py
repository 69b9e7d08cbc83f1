# Writes the calibration drawer window ("Drawer_Calibration") into the bundle's main nib, replacing an older one.
# Usage: python3 capture/tools/calibration_drawer_nib.py capture/resources/OrvantaCapture.app/Contents/Resources/main.nib
import plistlib, sys
path = sys.argv[1]
d = plistlib.load(open(path, 'rb'))

def text(id, x, y, w, t=None, h=16):
    c = {'kind': 'static-text', 'frame': [x, y, w, h]}
    if id: c['id'] = id
    if t is not None: c['text'] = t
    return c

def push(id, x, y, w, t):
    return {'kind': 'push', 'id': id, 'frame': [x, y, w, 20], 'title': t}

def check(id, x, y, w, t):
    return {'kind': 'check', 'id': id, 'frame': [x, y, w, 18], 'title': t, 'value': 0}

c = []
for i, (label, id) in enumerate([('Model:', 1002), ('Serial number:', 1003), ('Firmware:', 1004),
                                  ('FPGA data:', 1031), ('GUID:', 1032)]):
    y = 12 + 20 * i
    c.append(text(0, 20, y, 105, label))
    c.append(text(id, 130, y, 200))
c.append(check(1028, 360, 12, 260, 'Cooling'))
c.append(check(1029, 360, 34, 260, 'Apply black shading'))
c.append(check(1030, 360, 56, 260, 'Apply white shading'))
c.append(check(1027, 360, 78, 260, 'Show scanner calibration rectangle'))
rows = [('Black shading:', 1007, 1005, 1006, 1014), ('White shading:', 1010, 1008, 1009, 1015),
        ('Colour calibration:', None, 1011, 1012, 1016)]
for i, (label, state, take, delete, help) in enumerate(rows):
    y = 122 + 28 * i
    c.append(text(0, 20, y + 2, 125, label))
    if state: c.append(text(state, 150, y + 2, 200))
    c.append(push(take, 360, y, 90, 'Take'))
    c.append(push(delete, 456, y, 90, 'Delete'))
    c.append(push(help, 552, y, 28, '?'))
y = 212
c.append(text(0, 20, y + 2, 200, 'Scanner calibration:'))
c.append(push(1022, 456, y, 90, 'Delete'))
c.append(push(1017, 552, y, 28, '?'))
for i in range(4):
    row = y + 28 * (i + 1)
    c.append(push(1018 + i, 20, row, 120, 'Scan mode %d' % (i + 1)))
    c.append(text(1023 + i, 150, row + 2, 300))
d['windows']['Drawer_Calibration'] = {
    'class': 'drawer', 'title': 'Calibration', 'bounds': [0, 0, 620, 360],
    'attributes': ['standard-handler'], 'edge': 8, 'controls': c}
open(path, 'wb').write(plistlib.dumps(d, sort_keys=True))
