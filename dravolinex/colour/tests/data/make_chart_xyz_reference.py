#!/usr/bin/env python3
"""Writes chart_xyz_reference.txt: a small chart of reflectance spectra, a light spectrum and the chart XYZ
that the colour management interface must compute from them with its default colour-matching table.

The XYZ of a patch is the sum over the chart's columns of reflectance x light x colour matching at the column's
wavelength (whole nm, truncated from tenths), the light and the table interpolated linearly between samples,
held at their first sample below the range and at their last one from the last wavelength on.
Run from anywhere: python3 make_chart_xyz_reference.py
"""
import os
import re

here = os.path.dirname(os.path.abspath(__file__))
src = open(os.path.join(here, "..", "..", "Cie1931Table.cpp")).read()


def table(name):
    body = re.search(r"const double %s\[50\] = \{(.*?)\};" % name, src, re.S).group(1)
    body = re.sub(r"//[^\n]*", "", body)
    vals = [float(t) for t in body.replace("\n", " ").split(",") if t.strip()]
    assert len(vals) == 50
    return vals


cmf = list(zip(table("X_Lambda"), table("Y_Lambda"), table("Z_Lambda")))
cmf_range = (300, 790, 10)


def value_at(entries, rng, lam):
    first, last, step = rng
    if lam < first:
        return entries[0]
    if lam >= last:
        return entries[-1]
    i = (lam - first) // step
    f = (lam - (first + i * step)) / step
    a, b = entries[i], entries[min(i + 1, len(entries) - 1)]
    if isinstance(a, tuple):
        return tuple(a[c] + f * (b[c] - a[c]) for c in range(3))
    return a + f * (b - a)


# Columns every 12.5 nm from 380 nm, so that most fall between the table's samples.
tenths = [3800 + 125 * k for k in range(33)]
patches = []
for p in range(6):
    patches.append([int(10000 * (0.05 + 0.9 * (((p + 1) * (k + 3) * 37) % 101) / 100.0)) for k in range(len(tenths))])
light_range = (380, 780, 20)
light = [50.0 + 7.5 * k - 0.25 * k * k for k in range(21)]

out = []
for row in patches:
    X = Y = Z = 0.0
    for k, t in enumerate(tenths):
        lam = t // 10
        r = row[k] / 10000.0
        L = value_at(light, light_range, lam)
        x, y, z = value_at(cmf, cmf_range, lam)
        X += r * L * x
        Y += r * L * y
        Z += r * L * z
    out.append((X, Y, Z))

with open(os.path.join(here, "chart_xyz_reference.txt"), "w") as f:
    f.write("# made by make_chart_xyz_reference.py\n")
    f.write("wavelengths %s\n" % " ".join(map(str, tenths)))
    for row in patches:
        f.write("patch %s\n" % " ".join(map(str, row)))
    f.write("light %d %d %d %s\n" % (light_range + (" ".join(repr(v) for v in light),)))
    for X, Y, Z in out:
        f.write("xyz %r %r %r\n" % (X, Y, Z))
